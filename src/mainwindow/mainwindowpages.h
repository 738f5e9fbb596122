#pragma once
// The pages and dialogs the main window hosts.
#include "pages/dialogloading.h"
#include "pages/dialogpublic.h"
#include "pages/shortcutsettings.h"
#include "pages/deviceswidget.h"
#include "pages/deviecenotfoundwidget.h"
#include "pages/dialogpassword.h"
#include "pages/historywidget.h"
#include "pages/ipconnecthistorywidget.h"
