// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "../utils/icon.h"
#include "../utils/id.h"

#include <QObject>
#include <QPointer>

// Defines what a settings page offers to the dialog: ids and names for sorting and labelling, and
// virtual functions for its life there. A derived page sets its ids, names and icon through the
// protected setters, and has to do so before a dialog is constructed, which reads them for its
// category list. The dialog then calls widget() when the category is first shown, apply() on pages
// that returned a widget, and finish() at the end.
class QRegularExpression;
class QWidget;

namespace Core {

// One page of the settings dialog. Pages constructed with registerGlobally appear in
// allOptionsPages() until they are destroyed.
class IDEPLATFORM_EXPORT IOptionsPage : public QObject
{
    Q_OBJECT
public:
    explicit IOptionsPage(QObject *parent = nullptr, bool registerGlobally = true);
    ~IOptionsPage() override;

    static const QList<IOptionsPage *> allOptionsPages();

    Utils::Id id() const { return m_id; }
    QString displayName() const { return m_displayName; }
    Utils::Id category() const { return m_category; }
    QString displayCategory() const { return m_displayCategory; }
    QIcon categoryIcon() const;

    virtual bool matches(const QRegularExpression &regexp) const;
    // A null result, the default, gives an empty tab, and the dialog then never calls apply() on
    // the page.
    virtual QWidget *widget();
    virtual void apply();
    // Also called when widget() never was, so an override must cope with having no widget.
    virtual void finish();

protected:
    void setId(Utils::Id id) { m_id = id; }
    void setDisplayName(const QString &displayName) { m_displayName = displayName; }
    void setCategory(Utils::Id category) { m_category = category; }
    void setDisplayCategory(const QString &displayCategory) { m_displayCategory = displayCategory; }
    void setCategoryIcon(const Utils::Icon &categoryIcon) { m_categoryIcon = categoryIcon; }

private:
    Utils::Id m_id;
    Utils::Id m_category;
    QString m_displayName;
    QString m_displayCategory;
    Utils::Icon m_categoryIcon;
};

} // namespace Core
