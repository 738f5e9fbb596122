#include "update/updatenotesdocument.h"

#include "shell/logging/qslog.h"

#include <QAbstractTextDocumentLayout>
#include <QUrl>

UpdateNotesDocument::UpdateNotesDocument(QObject *parent) : QTextDocument(parent)
{
    documentLayout()->registerHandler(QTextFormat::ImageObject, this);
}

QSizeF UpdateNotesDocument::intrinsicSize(QTextDocument *, int, const QTextFormat &) { return QSizeF(0, 0); }

void UpdateNotesDocument::drawObject(QPainter *, const QRectF &, QTextDocument *, int, const QTextFormat &) {}

QVariant UpdateNotesDocument::loadResource(int type, const QUrl &name)
{
    // Qt's own loader would read any local file the notes name (a style sheet,
    // a background image); the notes get no resources at all.
    if (m_refused < 8) {
        ++m_refused;
        QLOG_INFO() << "update notes: resource not loaded, type" << type << "name" << name.toString().left(200);
    }
    return QVariant();
}
