#pragma once

class QWidget;

// A window that opens and closes in steps of its own.
class IDialogVisibility
{
public:
    virtual ~IDialogVisibility() = default;
    virtual void on_dialog_visibility_change(bool visiable) = 0;
    virtual void set_main_pos_ptr(QWidget *main) = 0;
};
