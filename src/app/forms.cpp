#include "app/forms.h"

#include <array>

namespace tarv::app {

namespace {

using K = Kind;

constexpr std::array kMain{
    ControlSpec{"按钮_登录", K::Button, "百度登录", "", 8, 10, 80, 32},
    ControlSpec{"标签1", K::Label, "百度云ID:", "", 95, 9, 57, 32},
    ControlSpec{"编辑框_百度云ID", K::Edit, "", "", 155, 10, 88, 32},
    ControlSpec{"开始获取", K::Button, "开始获取", "", 248, 9, 149, 32},
    ControlSpec{"标签3", K::Label, "保存路径：", "", 406, 14, 56, 24},
    ControlSpec{"编辑框_转存路径", K::Edit, "", "", 466, 10, 142, 29},
    ControlSpec{"开始转存", K::Button, "开始转存", "", 619, 8, 189, 32},
    ControlSpec{"开始筛选", K::Button, "筛选出转存错误", "", 816, 8, 192, 32},
    ControlSpec{"选择框1", K::CheckBox, "排序", "", 16, 55, 48, 24},
    ControlSpec{"选择框2", K::CheckBox, "全选", "", 72, 55, 48, 24},
    ControlSpec{"按钮3", K::Button, "打开百度云主页", "", 128, 48, 104, 32},
    ControlSpec{"标签7", K::Label, "关键词", "", 247, 61, 36, 24},
    ControlSpec{"编辑框_关键词", K::Edit, "", "", 296, 58, 128, 32},
    ControlSpec{"标签8", K::Label, "获取页", "", 430, 63, 37, 24},
    ControlSpec{"编辑框_获取页", K::Edit, "5", "", 478, 57, 24, 32},
    ControlSpec{"按钮5", K::Button, "网盘搜索", "", 509, 57, 91, 32},
    ControlSpec{"按钮2", K::Button, "查看自己的网盘", "", 616, 56, 128, 32},
    ControlSpec{"按钮4", K::Button, "请作者喝瓶饮料", "", 752, 56, 112, 32},
    ControlSpec{"按钮6", K::Button, "检测最新", "", 879, 56, 128, 32},
    ControlSpec{"标签2", K::Label, "获取间隔：", "", 16, 97, 56, 24},
    ControlSpec{"编辑框_间隔", K::Edit, "0", "", 80, 98, 32, 20},
    ControlSpec{"标签4", K::Label, "线程数：", "", 126, 96, 42, 24},
    ControlSpec{"编辑框_线程", K::Edit, "10", "", 174, 98, 45, 20},
    ControlSpec{"标签6", K::Label, "获取开始：", "", 233, 97, 56, 24},
    ControlSpec{"编辑框_获取开始", K::Edit, "0", "", 297, 99, 32, 20},
    ControlSpec{"标签5", K::Label, "转存开始：", "", 343, 97, 56, 24},
    ControlSpec{"编辑框_转存开始", K::Edit, "0", "", 403, 98, 32, 20},
    ControlSpec{"按钮7", K::Button, "", "", 445, 96, 563, 24},  // author.forumCaption
    ControlSpec{"超级列表框1", K::Custom, "", "", 5, 125, 1013, 423},
};

constexpr std::array kLogin{
    ControlSpec{"超文本浏览框1", K::Custom, "", "", 0, 1, 487, 360},
    ControlSpec{"按钮1", K::Button, "确定已登录", "", 403, 327, 80, 32},
};

constexpr std::array kDonation{
    ControlSpec{"按钮1", K::Button, "用支付宝扫一扫付款", "", 8, 16, 136, 32},
    ControlSpec{"按钮2", K::Button, "用微信扫一扫付款", "", 160, 15, 144, 32},
    ControlSpec{"图片框1", K::Picture, "", "", 5, 59, 300, 300},
};

constexpr std::array kUpdate{
    ControlSpec{"分组框2", K::GroupBox, "", "", 8, 7, 439, 317},
    ControlSpec{"图片框1", K::Picture, "", "分组框2", 11, 17, 120, 240},
    ControlSpec{"分组框1", K::GroupBox, "", "分组框2", 136, 11, 292, 246},
    ControlSpec{"分组框3", K::GroupBox, "更新内容", "分组框1", 8, 14, 272, 184},
    ControlSpec{"编辑框1", K::MultiLineEdit, "", "分组框3", 4, 16, 260, 160},
    ControlSpec{"标签1", K::Label, "0.00MB", "分组框1", 10, 201, 45, 15},
    ControlSpec{"标签2", K::Label, "下载速度：0 KB/S", "分组框1", 62, 201, 135, 15},
    ControlSpec{"标签3", K::Label, "已完成：0%", "分组框1", 208, 201, 75, 15},
    ControlSpec{"进度条1", K::ProgressBar, "", "分组框1", 8, 222, 271, 16},
    ControlSpec{"外形框1", K::Line, "", "分组框2", 2, 266, 666, 1},
    ControlSpec{"按钮2", K::Button, "关闭(ALT+F4)", "分组框2", 345, 275, 80, 32},
    ControlSpec{"超级链接框1", K::Hyperlink, "手动下载", "", 18, 286, 128, 24},
};

constexpr std::array kColumns{
    ColumnSpec{"反选", 50},     ColumnSpec{"文件名", 200},   ColumnSpec{"分享时间", 150},
    ColumnSpec{"文件URL", 450}, ColumnSpec{"转存状态", 150},
};

constexpr std::array<std::string_view, 17> kRowMenu{
    "转存选中文件到我的网盘",
    "导入URL",
    "导出URL",
    "清空所有",
    "打赏作者",
    "作者网盘",
    "意见反馈",
    "粘贴链接",
    "继续上次转存",
    "重新获取未取到的页",
    "撤销",
    "设置",
    "导出诊断日志",
    "关于",
    "检测链接",
    "检测选中链接",
    "分享保存路径中的文件",
};

}  // namespace

const FormSpec& mainForm() {
    static const FormSpec form{"Tarvororav", 1028, 580, kMain};
    return form;
}

const FormSpec& loginForm() {
    static const FormSpec form{"", 493, 390, kLogin};
    return form;
}

const FormSpec& donationForm() {
    static const FormSpec form{"", 316, 398, kDonation};
    return form;
}

const FormSpec& updateForm() {
    static const FormSpec form{"在线更新", 460, 360, kUpdate};
    return form;
}

std::span<const ColumnSpec> shareListColumns() {
    return kColumns;
}

std::span<const std::string_view> rowMenuEntries() {
    return kRowMenu;
}

}  // namespace tarv::app
