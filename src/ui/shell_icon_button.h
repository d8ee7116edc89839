#pragma once

#include "ui/icon_button.h"
#include "ui/shell_icons.h"

// The toolkit's icon button showing one of the shell's icons.
class ShellIconButton : public IconButton {
    Q_OBJECT

public:
    explicit ShellIconButton(ShellIcon icon, int iconSize = 24, QWidget* parent = nullptr);

    void setShellIcon(ShellIcon icon) {
        _shellIcon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellIcon _shellIcon;
    int _size;
};
