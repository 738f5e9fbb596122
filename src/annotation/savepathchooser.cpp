/*
 * Keeps one chooser for the whole process in a function-local static, which current() reads and
 * setCurrent() replaces.
 */
#include "annotation/savepathchooser.h"

#include <QFileDialog>

namespace {

class FileDialogChooser : public SavePathChooser
{
public:
    QString chooseSavePath(QWidget *parent, const QString &caption, const QString &proposedPath,
                           const QString &filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
    }
};

std::shared_ptr<SavePathChooser> &slot()
{
    static std::shared_ptr<SavePathChooser> chooser = std::make_shared<FileDialogChooser>();
    return chooser;
}

} // namespace

SavePathChooser &SavePathChooser::current()
{
    // The reference holds until the next setCurrent(), which drops this slot's share of the old
    // chooser.
    return *slot();
}

void SavePathChooser::setCurrent(std::shared_ptr<SavePathChooser> chooser)
{
    slot() = chooser ? std::move(chooser) : std::make_shared<FileDialogChooser>();
}
