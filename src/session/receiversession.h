#pragma once
#include "connect/receiverproducttype.h"
#include "platform/windowhandle.h"

#include <QString>

// The values of one receiver session as the connection and the receiver's
// reports set them; every connection and disconnection starts from these.
struct ReceiverSession
{
    QString serverIp;
    QString serverName;
    QString password;
    // Permission modes: -1 until the receiver reports one.
    short castAuthMode = -1;
    short tvMirrorAuthMode = -1;
    short multiScreen = -1;
    short castState = -1;
    short hardCodeState = -1;
    short proVersionValue = 1;
    bool isPro = false;
    bool isPreviewV2Version = false;
    bool isWindows = false;
    short rotation = 0;
    short productType = ProductUnknown; // ReceiverProductType
    bool tvMirrorEnabled = true;
    bool safeMode = false;
    bool mirrorControl = false;
    QString downloadUrl;
};
