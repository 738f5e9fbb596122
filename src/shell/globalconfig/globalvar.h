/*
 * Plain data that GlobalVarStorage::readRecord() fills and hands out through a shared pointer,
 * with the initial values standing until then.
 */
#pragma once
#include "shell/globalconfig/globalmaplike.h"
#include "shell/globalconfig/globalstringlike.h"
#include "shell/globalconfig/globalvaluelike.h"

#include <QDir>
#include <QString>

#include <memory>

class GlobalConfigUtil;

// The values of the public settings file as loaded once.
struct GlobalVar
{
    bool FullScreenMode = true;
    bool password_enable = false;
    bool PinCode = false;
    bool group_need_mirror = false;
    QString ssid;
    QString pwd;
    QString ip;
    int status = 1;
    int ScreenTypes = 4;
    QDir saveDirectory;
    int log_clear = -1;
    QString system_name;
    quint32 featureWord = 0;
    int screen_group_mode = 1;
    QString password;
    QString pinCodeText;
    int main_window_style = 0;
    // Physical pixels; both stay -1 when there is no primary screen to ask.
    int screenWidth = -1;
    int screenHeight = -1;
    // Null in a bare record; readRecord() creates all three before it fills in anything.
    std::shared_ptr<GlobalValueLike> values;
    std::shared_ptr<GlobalStringLike> texts;
    std::shared_ptr<GlobalMapLike> maps;
    GlobalConfigUtil *utility = nullptr;
};
