#pragma once

#include <optional>

#include "platform/ui.h"

class QWidget;

namespace tarv::platform {

// The dialog of 分享保存路径中的文件 (分享设置): 组合框_有效期 (永久, 1天, 7天, 30天, 365天; 7天
// first), 编辑框_提取码 (four letters or digits, offeredCode in it), 按钮_随机 for another random
// code, 确定 only while the code is whole, 取消. Modal over owner; nothing when cancelled.
std::optional<ShareChoice> runShareChoiceDialog(QWidget* owner, const Text& offeredCode);

}  // namespace tarv::platform
