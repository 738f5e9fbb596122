#pragma once
#include <QString>

#include <memory>

class QWidget;

// Asks the user where a snapshot goes. The default asks through a file
// dialog; tests put a recorded answer in its place.
class SavePathChooser
{
public:
    virtual ~SavePathChooser() = default;
    // Empty when the user cancelled.
    virtual QString chooseSavePath(QWidget *parent, const QString &caption, const QString &proposedPath,
                                   const QString &filter) = 0;

    static SavePathChooser &current();
    // Null restores the file dialog.
    static void setCurrent(std::shared_ptr<SavePathChooser> chooser);
};
