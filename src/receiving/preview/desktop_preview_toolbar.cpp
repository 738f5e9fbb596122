/*
 * Turns the panel's buttons into one signal, onMenuClicked, that carries a menu code. Four buttons
 * share onClicked, which tells them apart by sender(), while the draw button has its own slot
 * because its code depends on the new check state. In the other direction, setDrawChecked brings
 * that button in line with a code the window chose.
 */
#include "receiving/preview/desktop_preview_toolbar.h"

#include "receiving/receivingresources.h"
#include "shell/logging/qslog.h"
#include "ui_desktop_preview_toolbar.h"

desktop_preview_toolbar::desktop_preview_toolbar(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview_toolbar)
{
    ReceivingResources::ensureLoaded();
    // btnDraw has no connect below: setupUi links it to on_btnDraw_clicked by name, so renaming
    // either one breaks the link without a compile error.
    ui->setupUi(this);
    // A child panel draws its style-sheet background only with this set.
    setAttribute(Qt::WA_StyledBackground);
    ui->btnDraw->setChecked(false);
    connect(ui->btnClose, &QPushButton::clicked, this, &desktop_preview_toolbar::onClicked);
    connect(ui->btnHome, &QPushButton::clicked, this, &desktop_preview_toolbar::onClicked);
    connect(ui->btnBack, &QPushButton::clicked, this, &desktop_preview_toolbar::onClicked);
    connect(ui->btnClear, &QPushButton::clicked, this, &desktop_preview_toolbar::onClicked);
}

desktop_preview_toolbar::~desktop_preview_toolbar() { delete ui; }

void desktop_preview_toolbar::onClicked()
{
    // Called directly instead of by a signal, this finds no sender and emits nothing.
    QObject *button = sender();
    QLOG_DEBUG() << "button clicked " << button;
    if (button == ui->btnClose)
        emit onMenuClicked(MenuHide);
    else if (button == ui->btnHome)
        emit onMenuClicked(MenuHome);
    else if (button == ui->btnBack)
        emit onMenuClicked(MenuBack);
    else if (button == ui->btnClear)
        emit onMenuClicked(MenuClear);
}

void desktop_preview_toolbar::on_btnDraw_clicked(bool checked) { emit onMenuClicked(checked ? MenuDrawOn : MenuDrawOff); }

void desktop_preview_toolbar::setBackBtnVisiable(bool visible)
{
    QLOG_DEBUG() << "desktop_preview_toolbar::setBackBtnVisiable" << " " << (visible ? "true" : "false");
    ui->btnBack->setVisible(visible);
}

void desktop_preview_toolbar::setDrawChecked(int code)
{
    // setChecked does not emit clicked, so no menu code goes back to the caller.
    if (code == MenuDrawOff)
        ui->btnDraw->setChecked(false);
    else if (code == MenuDrawOn)
        ui->btnDraw->setChecked(true);
}

bool desktop_preview_toolbar::isDrawChecked() const { return ui->btnDraw->isChecked(); }
