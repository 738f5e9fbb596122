#pragma once
#include <QTextDocument>
#include <QTextObjectInterface>

// The update notes' document: rich text, but it loads nothing the notes point
// at (local files, Qt resources, data or network addresses). The notes come
// from the update service; an image or style sheet they name is left out. It
// draws the notes' images itself, as nothing: Qt's own image handler would read
// a file named by a bare path directly, past the document's resource loader.
class UpdateNotesDocument : public QTextDocument, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit UpdateNotesDocument(QObject *parent = nullptr);

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    int m_refused = 0;
};
