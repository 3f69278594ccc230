#pragma once

#include "app/form.h"

namespace tarv::app {

// The four windows. Captions that come from the settings are filled in by the windows.
const FormSpec& mainForm();
const FormSpec& loginForm();
const FormSpec& donationForm();
const FormSpec& updateForm();

// The columns of 超级列表框1.
struct ColumnSpec {
    std::string_view header;
    int width;
};
std::span<const ColumnSpec> shareListColumns();

// The entries of 菜单sss, in order.
std::span<const std::string_view> rowMenuEntries();

}  // namespace tarv::app
