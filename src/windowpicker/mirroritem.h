#pragma once
#include "platform/thumbnail/thumbnailcompositor.h"
#include "windowpicker/windowinfo.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

class StartMirror;
class VLabel;
class VWidgetButton;
namespace Ui {
class MirrorItem;
}

// One tile of the picker: icon, title, still screenshot, and over the
// screenshot a live thumbnail that the compositor draws into the picker window.
class MirrorItem : public QWidget
{
    Q_OBJECT
public:
    // Refresh tick of the live thumbnail.
    static constexpr int TickMs = 1000;
    // Bound of the window-state queries the tick makes on the GUI thread.
    static constexpr int StateQueryMs = 100;

    struct ThumbnailRect
    {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    MirrorItem(WindowInfo info, StartMirror *owner, QWidget *parent = nullptr);
    ~MirrorItem() override;

    // Height of the tile's card, scaled: the rest of the tile's height is the
    // transparent gap to the row below.
    static int shownHeight();

    platform::WindowHandle window() const { return m_window; }
    QString title() const { return m_title; }
    bool isSelected() const { return m_selected; }
    bool thumbnailShown() const { return m_thumbnailShown; }
    platform::ThumbnailId thumbnailId() const { return m_thumbnail; }
    ThumbnailRect thumbnailRect() const { return m_thumbnailRect; }
    QString shownTitle() const;
    VWidgetButton *tileButton() const { return m_tileButton; }

    // The title as a tile shows it: its first 24 characters, "..." after a cut at 24.
    static QString shortTitle(const QString &title);

signals:
    void signalWindowSelected(platform::WindowHandle);

public slots:
    void OnWindowSelected(bool checked);
    void SetChecked(bool checked);
    int UpdateWinInfo(WindowInfo info);

protected:
    void paintEvent(QPaintEvent *e) override;
    void moveEvent(QMoveEvent *e) override;

private:
    void refreshTick();
    void registerThumbnail();
    void updateThumbnail();
    void unregisterThumbnail();
    void showScreenshot();
    // False when the window state could not be read in time.
    bool windowShown(bool *shown) const;

    QString m_title;
    QPixmap m_icon;
    platform::WindowHandle m_window = 0;
    QPixmap m_screenshot;
    int m_index = 0;
    bool m_selected = false;
    bool m_thumbnailShown = false;
    VWidgetButton *m_tileButton = nullptr;
    std::unique_ptr<Ui::MirrorItem> ui;
    VLabel *iconLabel = nullptr;
    QPointer<StartMirror> owner;
    ThumbnailRect m_thumbnailRect;
    platform::ThumbnailId m_thumbnail = 0;
};
