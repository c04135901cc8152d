#pragma once

#include <QValidator>

// For one-line text boxes whose value ends up in a line of a file or of the wire exchange: a
// line break can never become part of the value. Pasted text is cut at its first line break,
// as a one-line edit control does, and text set by code keeps only its first line.
class SingleLineValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};
