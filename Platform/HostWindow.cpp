/*
 * The lookup calls through an atomic function pointer, so replacing the finder from another thread
 * is no data race.
 */
#include "HostWindow.h"

#include <atomic>

namespace HostWindow {
namespace {

HWND findNone()
{
    return nullptr;
}

std::atomic<HWND (*)()> g_finder{&findNone};

}  // namespace

HWND FindMainWindow()
{
    return g_finder.load()();
}

void SetFinder(HWND (*finder)())
{
    // Null is never stored, since FindMainWindow calls the pointer unchecked.
    g_finder = finder ? finder : &findNone;
}

}  // namespace HostWindow

QWinWidget::QWinWidget(HWND hParentWnd, QObject*, Qt::WindowFlags f)
    : QWidget(static_cast<QWidget*>(hParentWnd), f), hostWindow(hParentWnd)
{
}

QWinWidget::~QWinWidget() = default;
