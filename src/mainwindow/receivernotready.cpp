/*
 * The log line names the missing feature, while the returned sentence is the same for each feature
 * and passes through translation.
 */
#include "mainwindow/receivernotready.h"

#include "shell/logging/qslog.h"

#include <QCoreApplication>

QString receiverNotReady(const char *feature)
{
    QLOG_INFO() << "receiver not ready: no" << feature << "mode reported yet";
    return QCoreApplication::translate("VornixClientMain",
                                       "The receiver is not ready yet. Please try again in a moment.");
}
