// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "ioptionspage.h"

#include <QRegularExpression>

namespace Core {

namespace {

// Holds the list of registered pages as a function-local static, which is created on first use and
// so is ready even for a page constructed during static initialization; callers of
// allOptionsPages() get a copy that later registrations do not change.
QList<IOptionsPage *> &registry()
{
    static QList<IOptionsPage *> pages;
    return pages;
}

} // namespace

IOptionsPage::IOptionsPage(QObject *parent, bool registerGlobally)
    : QObject(parent)
{
    if (registerGlobally)
        registry().append(this);
}

IOptionsPage::~IOptionsPage()
{
    // Does nothing for a page that was constructed without registerGlobally, as it is not in the
    // list.
    registry().removeOne(this);
}

const QList<IOptionsPage *> IOptionsPage::allOptionsPages()
{
    return registry();
}

QIcon IOptionsPage::categoryIcon() const
{
    return m_categoryIcon.icon();
}

bool IOptionsPage::matches(const QRegularExpression &regexp) const
{
    return regexp.match(m_displayName).hasMatch() || regexp.match(m_displayCategory).hasMatch();
}

QWidget *IOptionsPage::widget()
{
    return nullptr;
}

void IOptionsPage::apply() {}

void IOptionsPage::finish() {}

} // namespace Core
