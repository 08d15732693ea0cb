// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "settingsdialog.h"

#include "ioptionspage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Core {
namespace Internal {

namespace {

// Sorts the registered pages into categories once, in the constructor, and gives each category a
// list row and a tab widget that stays empty at first. List row i, m_categories[i] and stack index
// i belong together, as do tab j and pages[j]. Selecting a row leads to showCategory(), which
// creates the page widgets on the first visit and notes their pages in m_visitedPages.
// applyPages() works on those pages, finishPages() on all of them. Pages are held by QPointer,
// since one may be destroyed while the dialog is open.
const int CATEGORY_ICON_SIZE = 24;

bool alphabeticallyBefore(Utils::Id a, Utils::Id b)
{
    return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Settings"));
    setObjectName(QStringLiteral("Core__Internal__SettingsDialog"));

    QList<IOptionsPage *> pages = IOptionsPage::allOptionsPages();
    // Orders by category id, then by page id: (B, x), (A, z), (A, y) becomes (A, y), (A, z), (B,
    // x). The loop below compares a page with the last category only, so it relies on the pages of
    // one category being adjacent.
    std::stable_sort(pages.begin(), pages.end(), [](IOptionsPage *p1, IOptionsPage *p2) {
        if (p1->category() != p2->category())
            return alphabeticallyBefore(p1->category(), p2->category());
        return alphabeticallyBefore(p1->id(), p2->id());
    });
    for (IOptionsPage *page : qAsConst(pages)) {
        if (m_categories.isEmpty() || m_categories.last().id != page->category()) {
            Category category;
            category.id = page->category();
            m_categories.append(category);
        }
        Category &category = m_categories.last();
        category.pages.append(page);
        // The first page in sorted order that has a category name supplies it; the icon is chosen
        // the same way, possibly from another page.
        if (category.displayName.isEmpty())
            category.displayName = page->displayCategory();
        if (category.icon.isNull())
            category.icon = page->categoryIcon();
    }

    m_categoryList = new QListWidget(this);
    m_categoryList->setObjectName(QStringLiteral("categoryList"));
    m_categoryList->setIconSize(QSize(CATEGORY_ICON_SIZE, CATEGORY_ICON_SIZE));
    m_categoryList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_categoryList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_categoryList->setMinimumWidth(200);
    m_categoryList->setMaximumWidth(200);

    m_headerLabel = new QLabel(this);
    QFont headerFont = m_headerLabel->font();
    headerFont.setBold(true);
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.2);
    m_headerLabel->setFont(headerFont);

    m_stack = new QStackedWidget(this);
    for (int i = 0; i < m_categories.size(); ++i) {
        Category &category = m_categories[i];
        // No page named the category: its id serves as the name, or "Other" when the pages have no
        // valid category id.
        if (category.displayName.isEmpty())
            category.displayName = category.id.isValid() ? category.id.toString() : tr("Other");
        auto item = new QListWidgetItem(category.icon, category.displayName, m_categoryList);
        item->setData(Qt::UserRole, category.id.toString());
        category.tabWidget = new QTabWidget;
        category.tabWidget->setObjectName(QStringLiteral("pageTabs"));
        m_stack->addWidget(category.tabWidget);
    }
    if (m_categories.isEmpty())
        m_stack->addWidget(new QLabel(tr("No settings pages."), this));

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply
                                           | QDialogButtonBox::Cancel,
                                       this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    // The Apply button triggers neither accepted nor rejected of the button box, so it needs a
    // connection of its own.
    connect(m_buttonBox->button(QDialogButtonBox::Apply), &QAbstractButton::clicked, this,
            &SettingsDialog::applyPages);

    auto right = new QVBoxLayout;
    right->addWidget(m_headerLabel);
    right->addWidget(m_stack, 1);
    auto top = new QHBoxLayout;
    top->addWidget(m_categoryList);
    top->addLayout(right, 1);
    auto layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(m_buttonBox);

    // Connected last, so that showCategory() cannot run before the header, the stack and the tab
    // widgets exist.
    connect(m_categoryList, &QListWidget::currentRowChanged, this, &SettingsDialog::showCategory);

    resize(860, 580);
}

SettingsDialog::~SettingsDialog()
{
    finishPages();
}

void SettingsDialog::setCurrentPage(Utils::Id pageId)
{
    for (int i = 0; i < m_categories.size(); ++i) {
        const Category &category = m_categories.at(i);
        for (int j = 0; j < category.pages.size(); ++j) {
            if (category.pages.at(j) && category.pages.at(j)->id() == pageId) {
                // The row must be set before the tab: changing it runs showCategory(), which
                // creates the tabs. On a category not yet visited, setCurrentIndex() would find no
                // tab to select. An unknown id leaves the selection as it is.
                m_categoryList->setCurrentRow(i);
                category.tabWidget->setCurrentIndex(j);
                return;
            }
        }
    }
}

Utils::Id SettingsDialog::currentPage() const
{
    const int row = m_categoryList->currentRow();
    if (row < 0 || row >= m_categories.size())
        return {};
    const Category &category = m_categories.at(row);
    const int index = category.tabWidget->currentIndex();
    // The page may have been destroyed since the dialog was built; an invalid id is returned then,
    // as when nothing is selected.
    if (index < 0 || index >= category.pages.size() || !category.pages.at(index))
        return {};
    return category.pages.at(index)->id();
}

void SettingsDialog::showCategory(int index)
{
    if (index < 0 || index >= m_categories.size())
        return;
    Category &category = m_categories[index];
    ensureCategoryWidget(&category);
    m_headerLabel->setText(category.displayName);
    m_stack->setCurrentWidget(category.tabWidget);
}

void SettingsDialog::ensureCategoryWidget(Category *category)
{
    // Tabs serve as the mark that the category was visited. A category has at least one page and
    // each page gets a tab, so the count is 0 only before the first visit.
    if (category->tabWidget->count() > 0)
        return;
    for (const QPointer<IOptionsPage> &page : qAsConst(category->pages)) {
        // A page that is gone or has no widget still gets an empty tab, which keeps tab index and
        // page index equal for setCurrentPage() and currentPage().
        QWidget *widget = page ? page->widget() : nullptr;
        if (widget)
            m_visitedPages.append(page);
        else
            widget = new QWidget;
        category->tabWidget->addTab(widget, page ? page->displayName() : QString());
    }
}

void SettingsDialog::applyPages()
{
    // Set even when no page was visited; ICore saves the settings on this flag although the dialog
    // may be cancelled later.
    m_applied = true;
    for (const QPointer<IOptionsPage> &page : qAsConst(m_visitedPages)) {
        if (page)
            page->apply();
    }
}

void SettingsDialog::finishPages()
{
    // accept(), reject() and the destructor all come here, and the pages must be finished only
    // once. The flag is set before the loop, so a call made from within a page's finish() returns
    // at once.
    if (m_finished)
        return;
    m_finished = true;
    for (const Category &category : qAsConst(m_categories)) {
        for (const QPointer<IOptionsPage> &page : category.pages) {
            if (page)
                page->finish();
        }
    }
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    // Without a chosen page the first category is shown; its widgets are made only now.
    if (m_categoryList->currentRow() < 0 && !m_categories.isEmpty())
        m_categoryList->setCurrentRow(0);
    QDialog::showEvent(event);
}

void SettingsDialog::accept()
{
    // Pages are applied while they are still unfinished, as finish() may discard what apply()
    // reads. Once finished, by OK or by Cancel, they are not applied again.
    if (!m_finished) {
        applyPages();
        finishPages();
    }
    QDialog::accept();
}

void SettingsDialog::reject()
{
    finishPages();
    QDialog::reject();
}

} // namespace Internal
} // namespace Core
