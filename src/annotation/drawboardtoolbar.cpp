/*
 * Runs the main bar of the annotation: clicks go out as signals, and public calls change what the
 * buttons show. Each click handler unchecks other buttons before it emits, so receivers find the
 * bar already settled. Pictures change by replacing a button's whole style sheet, so a Look must
 * name every state that is still wanted. Whether undo and redo are available is shown by picture
 * alone; the buttons are not disabled here.
 */
#include "annotation/drawboardtoolbar.h"

#include "annotation/annotationgeometry.h"
#include "annotation/annotationresources.h"
#include "annotation/buttonlook.h"
#include "annotation/penpalette.h"
#include "ui_drawboardtoolbar.h"
#include "widgets/screenmetrics.h"

using buttonlook::Look;

DrawBoardToolBar::DrawBoardToolBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DrawBoardToolBar)
{
    AnnotationResources::ensureLoaded();
    // setupUi also connects the on_..._clicked slots by name, so a slot and its button in the form
    // must be renamed together.
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    const QSize screen = primaryScreenSize();
    // size() is still the form's own size here and serves as the design size. Resizing first would
    // feed already scaled numbers into the placement.
    move(annotationgeometry::cornerPlacement(screen, size(), 32, 91));
    resize(annotationgeometry::widthScaled(screen, QSize(408, 78)));
}

DrawBoardToolBar::~DrawBoardToolBar()
{
    delete ui;
}

void DrawBoardToolBar::on_btn_open_clicked(bool checked)
{
    // setChecked does not emit clicked, so these calls cannot set off the other handlers.
    ui->btn_next->setChecked(false);
    ui->btn_last->setChecked(false);
    ui->btn_clear->setChecked(false);
    ui->btn_save->setChecked(false);
    ui->btn_close->setChecked(false);
    emit signal_btn_open_clicked(checked);
}

// Leaves btn_open alone; drawCursorChange moves the mark between pen and eraser.
void DrawBoardToolBar::on_btn_clear_clicked()
{
    ui->btn_next->setChecked(false);
    ui->btn_last->setChecked(false);
    ui->btn_save->setChecked(false);
    ui->btn_close->setChecked(false);
    emit signal_btn_clear_clicked();
}

void DrawBoardToolBar::on_btn_last_clicked()
{
    ui->btn_next->setChecked(false);
    ui->btn_clear->setChecked(false);
    ui->btn_save->setChecked(false);
    ui->btn_close->setChecked(false);
    emit signal_btn_last_clicked();
}

void DrawBoardToolBar::on_btn_next_clicked()
{
    ui->btn_last->setChecked(false);
    ui->btn_clear->setChecked(false);
    ui->btn_save->setChecked(false);
    ui->btn_close->setChecked(false);
    emit signal_btn_next_clicked();
}

void DrawBoardToolBar::on_btn_save_clicked()
{
    ui->btn_next->setChecked(false);
    ui->btn_last->setChecked(false);
    ui->btn_clear->setChecked(false);
    ui->btn_close->setChecked(false);
    emit signal_btn_save_clicked();
}

void DrawBoardToolBar::on_btn_close_clicked(bool checked)
{
    // No hover picture is named, so btn_close loses its highlight until resetCloseButton puts it
    // back.
    Look look;
    look.normal = QStringLiteral("btn_close.png");
    ui->btn_close->setStyleSheet(buttonlook::sheet(ui->btn_close->objectName(), look));
    ui->btn_next->setChecked(false);
    ui->btn_last->setChecked(false);
    ui->btn_clear->setChecked(false);
    ui->btn_open->setChecked(false);
    ui->btn_save->setChecked(false);
    emit signal_btn_close_clicked(checked);
}

// Shows pen and eraser as alternatives: erasing unchecks btn_open and lights the picture of
// btn_clear, drawing does the reverse.
void DrawBoardToolBar::drawCursorChange(bool isErase)
{
    Look look;
    if (isErase) {
        ui->btn_open->setChecked(false);
        look.normal = QStringLiteral("btn_eraser_center_on.png");
    } else {
        ui->btn_open->setChecked(true);
        look.normal = QStringLiteral("btn_erser_center.png");
        look.radius = 0;
    }
    ui->btn_clear->setStyleSheet(buttonlook::sheet(ui->btn_clear->objectName(), look));
}

// Lets undo, redo and the eraser button hold a check mark when clicked.
void DrawBoardToolBar::eraserAndLastAndNextOpen()
{
    ui->btn_last->setCheckable(true);
    ui->btn_next->setCheckable(true);
    ui->btn_clear->setCheckable(true);
}

// While a button is not checkable, a click leaves no mark on it and the setChecked calls in the
// handlers have no effect.
void DrawBoardToolBar::eraserAndLastAndNextClose()
{
    ui->btn_last->setCheckable(false);
    ui->btn_next->setCheckable(false);
    ui->btn_clear->setCheckable(false);
}

void DrawBoardToolBar::lastLineClose()
{
    Look look;
    // The same picture serves both states, so hovering does not make undo look available.
    look.normal = look.hover = QStringLiteral("btn_last_disable.png");
    ui->btn_last->setStyleSheet(buttonlook::sheet(ui->btn_last->objectName(), look));
}

void DrawBoardToolBar::lastLineOpen()
{
    Look look;
    look.normal = QStringLiteral("btn_last.png");
    look.hover = QStringLiteral("btn_last_on.png");
    ui->btn_last->setStyleSheet(buttonlook::sheet(ui->btn_last->objectName(), look));
}

// Works for redo as lastLineClose does for undo; nextLineOpen brings the hover highlight back.
void DrawBoardToolBar::nextLineClose()
{
    Look look;
    look.normal = look.hover = QStringLiteral("btn_next_disable.png");
    ui->btn_next->setStyleSheet(buttonlook::sheet(ui->btn_next->objectName(), look));
}

void DrawBoardToolBar::nextLineOpen()
{
    Look look;
    look.normal = QStringLiteral("btn_next.png");
    look.hover = QStringLiteral("btn_next_on.png");
    ui->btn_next->setStyleSheet(buttonlook::sheet(ui->btn_next->objectName(), look));
}

void DrawBoardToolBar::resetCloseButton()
{
    Look look;
    look.normal = QStringLiteral("btn_close.png");
    look.hover = QStringLiteral("btn_close_on.png");
    ui->btn_close->setStyleSheet(buttonlook::sheet(ui->btn_close->objectName(), look));
}

void DrawBoardToolBar::penColorChange(QColor colour)
{
    // The palette number picks the files: 3 gives btn_pen_color3.png and btn_pen_color3_on.png.
    // With 0 there is no picture to pick, and the button keeps its look.
    const int n = penpalette::indexOf(colour);
    if (n == 0)
        return;
    Look look;
    look.normal = QStringLiteral("btn_pen_color%1.png").arg(n);
    look.checked = QStringLiteral("btn_pen_color%1_on.png").arg(n);
    look.radius = 0;
    ui->btn_open->setStyleSheet(buttonlook::sheet(ui->btn_open->objectName(), look));
}
