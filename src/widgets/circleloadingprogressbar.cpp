/*
 * Builds a row of an animation and a caption, and lets the caption be replaced.
 */
#include "widgets/circleloadingprogressbar.h"

#include "widgets/kitresources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>

CircleLoadingProgressBar::CircleLoadingProgressBar(QWidget *parent)
    : QWidget(parent), animation(new QLabel(this)), caption(new QLabel(this))
{
    KitResources::ensureLoaded();
    auto *layout = new QHBoxLayout(this);
    // The stretches at both ends share the spare width, which keeps the pair centred.
    layout->addStretch();
    layout->addWidget(animation, 0, Qt::AlignHCenter);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The animation file is not among the resources; the label then stays empty.
    auto *movie = new QMovie(QStringLiteral(":/res/loader.gif"), QByteArray(), animation);
    // setMovie does not take ownership; the movie is freed because the animation label is its
    // parent.
    animation->setMovie(movie);
    movie->start();
    caption->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: white"));
    // This translated text stays until setLoadingText replaces it.
    caption->setText(tr("str_loading"));
}

void CircleLoadingProgressBar::setLoadingText(const QString &text)
{
    caption->setText(text);
}
