#pragma once
// The pages and dialogs the main window hosts.
#include "mainwindow/standinpages.h"
