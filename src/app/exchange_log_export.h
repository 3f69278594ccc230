#pragma once

namespace tarv::app {

class Context;

// Row menu "导出诊断日志": on a thread of its own, asks for a file and writes the exchange
// log's last lines into it; the window caption says how many, or why it could not.
void exportExchangeLog(Context& context);

}  // namespace tarv::app
