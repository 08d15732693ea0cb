// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "fancylineedit.h"

#include <QPalette>

namespace Utils {

FancyLineEdit::FancyLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_validationFunction(defaultValidationFunction())
{
    connect(this, &QLineEdit::textChanged, this, &FancyLineEdit::validate);
}

FancyLineEdit::~FancyLineEdit() = default;

void FancyLineEdit::setValidationFunction(const ValidationFunction &fn)
{
    m_validationFunction = fn ? fn : defaultValidationFunction();
    validate();
}

FancyLineEdit::ValidationFunction FancyLineEdit::defaultValidationFunction()
{
    return [](FancyLineEdit *, QString *) { return true; };
}

void FancyLineEdit::validate()
{
    QString message;
    const bool valid = m_validationFunction(this, &message);
    const bool wasValid = m_valid;
    m_valid = valid;
    m_errorMessage = valid ? QString() : message;

    // The tool tip and colour are only borrowed while the text is invalid, so that an
    // owner's own tool tip survives.
    if (!valid) {
        if (wasValid) {
            m_savedToolTip = toolTip();
            m_savedPalette = palette();
        }
        QPalette red = m_savedPalette;
        red.setColor(QPalette::Active, QPalette::Text, Qt::red);
        red.setColor(QPalette::Inactive, QPalette::Text, Qt::red);
        setPalette(red);
        setToolTip(m_errorMessage);
    } else if (!wasValid) {
        setPalette(m_savedPalette);
        setToolTip(m_savedToolTip);
    }
    if (valid != wasValid)
        emit validChanged(valid);
}

} // namespace Utils
