#pragma once
#include <QtGlobal>

// Numbers and flags of the public settings record.
struct GlobalValueLike
{
    int closeButtonMode = 0;
    bool isMirrorNameNeed = false;
    int castMode = 1;
    int mirrorMode = 1;
    int floatButton = 2;
    int autoRun = 0;
    qint16 pattern = 0;
    int autoFillScreen = 0;
    bool pwd_enable = false;
    bool listedUiLanguage = false;
    int pinCodeIntervalTime = 1;
    bool pinCodeWinShowable = true;
    int screenGroupOpened = 0;
    int annotatorPen = 1;
    int screenShape = 0;       // 0 wider than high, 1 higher than wide, 2 square
    int screenOrientation = 0; // as the platform reports the primary screen
};
