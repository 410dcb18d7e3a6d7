#pragma once

// The host application's main window, which parents every dialog of the
// export session. On the host platform it is the first visible top-level
// window of the current process without an owner. This platform has no
// such windows: the finder answers none (dialogs then have no parent)
// unless a test installs one of its own, whose "native window" is a widget.

#include <QWidget>

// A native window handle.
using HWND = void*;

namespace HostWindow {

// The host's main window, or null.
HWND FindMainWindow();

// Replaces the finder (null restores the platform's). Tests only.
void SetFinder(HWND (*finder)());

}  // namespace HostWindow

// Wraps a native host window as a Qt widget that can parent dialogs. Here
// the handle is a widget of the caller's, which becomes the wrapper's
// parent; the object parent is accepted and not used.
class QWinWidget : public QWidget {
    Q_OBJECT

public:
    explicit QWinWidget(HWND hParentWnd, QObject* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~QWinWidget() override;

    HWND parentWindow() const { return hostWindow; }

private:
    HWND hostWindow;
};
