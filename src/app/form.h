#pragma once

#include <functional>
#include <span>
#include <string_view>

class QWidget;

namespace tarv::app {

enum class Kind {
    Button,
    Label,
    Edit,
    MultiLineEdit,
    CheckBox,
    Picture,
    GroupBox,
    Line,
    ProgressBar,
    Hyperlink,
    Custom
};

// One control of a form: its form name (the objectName), kind, caption or content,
// the form name of the group box it sits in (empty: the window) and its geometry
// relative to that parent.
struct ControlSpec {
    std::string_view name;
    Kind kind;
    std::string_view text;
    std::string_view parent;
    int left, top, width, height;
};

// A window as its form gives it: caption and outer size, controls in creation order.
struct FormSpec {
    std::string_view caption;
    int width, height;
    std::span<const ControlSpec> controls;
};

// The forms measure windows with their frame; the client area is what is left inside
// the border and title bar the forms were drawn with.
inline constexpr int kFrameWidth = 8;
inline constexpr int kFrameHeight = 31;

// Creates the form's controls inside window and sizes it. Kind::Custom controls come
// from custom (which must not return null); every widget gets its form name.
void buildForm(QWidget* window, const FormSpec& form,
               const std::function<QWidget*(const ControlSpec&, QWidget* parent)>& custom = {});

}  // namespace tarv::app
