#pragma once
// The frame every dialog of the client repeats: borderless and translucent, sized
// from the screen's long side, fonts scaled with it, and a soft shadow painted in
// a 10-pixel band around the content panel. Each dialog keeps its own numbers.

#include <QDialog>
#include <QWidget>

#include <initializer_list>

namespace dialogframe {

enum class Form { Rounded, Square };

struct Spec
{
    int baseWidth;    // content width at a 1920-pixel screen
    double widthFactor; // share of the screen's long side
    int baseHeight;   // content height belonging to baseWidth
    int fontDivisor;  // font scale = content width / this
};

// Frameless, system menu, minimise/maximise hints and stay on top (0x4E800).
Qt::WindowFlags standardFlags();
// The standard set as a tool window, without a task-bar button (0x4E80B).
Qt::WindowFlags toolFlags();

// Content width: the long side times the factor, at least the base width, truncated.
int contentWidth(const Spec &spec);
// Resizes the dialog to its content plus the shadow band; returns the font scale.
float applySize(QWidget *dialog, const Spec &spec);
// Gives the widget a copy of its font at trunc(scale x nominal) pixels, normal weight.
void scaleFont(QWidget *widget, float scale, int nominalPixels);

// Chooses the dialog's surface in place of setting it translucent: translucent
// where a compositing manager runs; elsewhere opaque and cut to its panel (the
// given widget, or the rectangle inside the shadow band) and a hair line around
// it, so that no black band shows and clicks beside the panel reach what lies
// below.
void prepareSurface(QWidget *dialog, Form form, QWidget *panel = nullptr);

// Marks what the dialog's buttons do, as their "buttonRole" property: the
// confirming action ("primary") or the one that backs out ("secondary"); the
// dialogs' style sheets give the two different looks. Buttons are named by object
// name.
void markButtons(QWidget *dialog, std::initializer_list<const char *> primary,
                 std::initializer_list<const char *> secondary = {});

// Gives a title band the dialogs' common height, 40 pixels at the base width.
void setTitleBandHeight(QWidget *band, const Spec &spec);

// Keeps the texts of a label 24 pixels (at the base width) clear of the panel's
// sides, as every dialog's body text is.
void insetText(QWidget *label, const Spec &spec);

// Paints the panel shape (transparent when rounded, white when square) and the
// ten shadow outlines around it.
void paint(QWidget *dialog, Form form);

// Registers the dialogs' images and font fallbacks once.
void ensureResources();

} // namespace dialogframe
