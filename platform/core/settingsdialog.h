// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "../utils/id.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QStackedWidget;
class QTabWidget;

namespace Core {

class IOptionsPage;

namespace Internal {

// The host's settings dialog: the categories of all registered pages on the left (icon and
// display name), the pages of the chosen category as tabs. Page widgets are created when
// their category is first shown and belong to the dialog. Apply and OK apply every page
// whose widget exists; OK and Cancel finish every page.
class IDEPLATFORM_EXPORT SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    void setCurrentPage(Utils::Id pageId);
    Utils::Id currentPage() const;
    // True once Apply or OK has applied the pages.
    bool applied() const { return m_applied; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Category
    {
        Utils::Id id;
        QString displayName;
        QIcon icon;
        QList<QPointer<IOptionsPage>> pages;
        QTabWidget *tabWidget = nullptr;
    };

    void showCategory(int index);
    void ensureCategoryWidget(Category *category);
    void applyPages();
    void finishPages();

    QList<Category> m_categories;
    QList<QPointer<IOptionsPage>> m_visitedPages;
    QListWidget *m_categoryList = nullptr;
    QLabel *m_headerLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    bool m_applied = false;
    bool m_finished = false;
};

} // namespace Internal
} // namespace Core
