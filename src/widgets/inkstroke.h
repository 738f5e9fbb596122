#pragma once
// One smoothed stroke of an ink canvas: quadratic pieces through each pointer
// position to the midpoint of the next, a straight piece at the end.

#include <QPainterPath>
#include <QPoint>

#include <memory>

class InkStroke
{
public:
    // How small pointer movements are taken.
    enum class Steps {
        Gathered, // a midpoint within 2 px of the last point adds nothing yet
        Every,    // every movement adds a piece
    };

    explicit InkStroke(Steps steps = Steps::Gathered) : steps(steps) {}

    void begin(const QPoint &at);
    bool isActive() const { return path_ != nullptr; }
    // The smoothed piece towards `to`. Gathered: false, and nothing added, when the
    // movement is too small yet. start: where the piece begins; mid: where it ends.
    bool extend(const QPoint &to, QPoint *start = nullptr, QPoint *mid = nullptr);
    // The straight last piece to `to`; returns where it begins.
    QPoint finish(const QPoint &to);
    // The piece the last extend added, from its start (empty before the first one).
    const QPainterPath &segment() const { return segment_; }
    // The whole stroke so far, or null before begin.
    const QPainterPath *path() const { return path_.get(); }
    // Hands the path over (the stroke is inactive afterwards).
    std::unique_ptr<QPainterPath> takePath() { return std::move(path_); }
    void clear();
    QPoint lastPoint() const { return last; }

private:
    Steps steps;
    std::unique_ptr<QPainterPath> path_;
    QPainterPath segment_;
    QPoint last;
};
