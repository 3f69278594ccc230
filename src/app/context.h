#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/job_presenter.h"
#include "harvest/fetch_job.h"
#include "jobs/task_group.h"
#include "net/exchange_log.h"
#include "net/network.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "transfer/drive_protocol.h"
#include "transfer/share_files.h"
#include "transfer/transfer_job.h"
#include "update/update_flow.h"

namespace tarv::net {
class CookieStore;
}
namespace tarv::platform {
class Ui;
struct Settings;
}  // namespace tarv::platform

namespace tarv::app {

class SessionKeeper;

// Everything the running program holds, built once by startUp (and by tests) and handed
// to what needs it: the screen, the browser's cookie store, the settings, the network every
// request goes through, the signed-in account, the share list's rows, the two jobs, the online
// update and the one-off tasks. Members are destroyed in reverse order: the tasks and the jobs
// end (and are joined) before what they use goes.
class Context {
  public:
    // The network takes the settings' CA file and proxy; limits are the default ones but
    // where a test wants a dead server given up sooner or later.
    Context(platform::Ui& ui, net::CookieStore& cookies, const platform::Settings& settings,
            const net::NetworkLimits& limits = {});
    // Lets tasks and workers waiting for the screen go before they are joined.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    transfer::TransferSession transferSession() { return {settings, cookies, account, *protocol, &network}; }

    platform::Ui& ui;
    net::CookieStore& cookies;
    const platform::Settings& settings;
    // The last exchanges, for 导出诊断日志 (and every one in [log] file when named); every
    // request made with the network is written to it.
    net::ExchangeLog exchangeLog;
    const net::Network network;
    // How the drive is spoken to, chosen from the settings here and nowhere else.
    const std::unique_ptr<const transfer::DriveProtocol> protocol;
    session::Account account;
    platform::ShareList rows;
    JobPresenter presenter;
    transfer::TransferJob transfer;
    transfer::ShareJob shares;  // 分享保存路径中的文件
    harvest::FetchJob fetch;
    update::UpdateFlow update;
    std::atomic<bool> signingIn{false};  // a sign-in check is under way
    jobs::TaskGroup tasks;
    // Keeps the list, the last run and the boxes between starts, when the settings ask for it
    // ([session] keep); goes first, writing what changed last.
    std::unique_ptr<SessionKeeper> keeper;
};

}  // namespace tarv::app
