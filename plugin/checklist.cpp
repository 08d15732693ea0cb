// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "checklist.h"
#include "peertext.h"
#include "plaintooltip.h"
#include "pluginicon.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSet>
#include <QStandardItem>
#include <QStandardItemModel>

namespace Tavorin {
namespace Internal {

namespace {

const int DeviceIdRole = Qt::UserRole + 1;

bool isTicked(const QStandardItem *item)
{
    return item->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

QStandardItem *deviceItem(const DeviceId &deviceId)
{
    auto item = new QStandardItem;
    item->setData(peerText(deviceId.shortId), Qt::DisplayRole);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setData(Qt::Unchecked, Qt::CheckStateRole);
    item->setData(deviceId.id, DeviceIdRole);
    return item;
}

} // namespace

CheckList::CheckList(QWidget *parent)
    : QComboBox(parent)
    , m_model(new QStandardItemModel)
{
    qRegisterMetaType<QList<DeviceId>>("QList<Tavorin::Internal::DeviceId>");
    auto edit = new QLineEdit;
    setLineEdit(edit);
    // Nothing is typed here, and the completer that came with the box rescans every row per tick.
    setCompleter(nullptr);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    showToolTipAsPlainText(edit);
    // The combo box writes its current row's text into the line edit whenever rows come and
    // go; the closed box must go on showing the ticked devices only.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != elidedText())
            queueTextUpdate();
    });
    setModel(m_model);
    setStyleSheet(QLatin1String("QComboBox:editable {color: white;background: rgb(64, 65, 66);}"));
    connect(m_model, &QStandardItemModel::itemChanged, this, &CheckList::onItemChanged);
}

CheckList::~CheckList()
{
    delete m_model;
}

void CheckList::addDevice(const DeviceId &deviceId)
{
    m_model->setItem(m_model->rowCount(), 0, deviceItem(deviceId));
}

void CheckList::addDevices(const QList<DeviceId> &deviceIds)
{
    if (deviceIds.isEmpty())
        return;
    // All rows in one insertion: putting them in one by one would rescan every row for each.
    QList<QStandardItem *> items;
    items.reserve(deviceIds.size());
    for (const DeviceId &deviceId : deviceIds)
        items.append(deviceItem(deviceId));
    m_model->invisibleRootItem()->appendRows(items);
    // What putting the first row in reported to the pane: the ticks as they now stand.
    onItemChanged();
}

QList<DeviceId> CheckList::checkedItems() const
{
    QList<DeviceId> items;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem *item = m_model->item(row);
        if (item && isTicked(item))
            items.append(DeviceId(item->data(DeviceIdRole).toString()));
    }
    return items;
}

void CheckList::setCheckedItems(const QList<DeviceId> &items)
{
    // Rows are found by their full id: two devices may show the same short id.
    QSet<QString> wanted;
    wanted.reserve(items.size());
    for (const DeviceId &deviceId : items)
        wanted.insert(deviceId.id);
    {
        // One report for all the ticks: each report walks every row.
        const QScopedValueRollback<bool> ticking(m_ticking, true);
        for (int row = 0; row < m_model->rowCount() && !wanted.isEmpty(); ++row) {
            QStandardItem *item = m_model->item(row);
            if (item && wanted.remove(item->data(DeviceIdRole).toString()))
                item->setData(Qt::Checked, Qt::CheckStateRole);
        }
    }
    onItemChanged();
}

void CheckList::queueTextUpdate()
{
    // One pending update serves any number of changes: it shows the text as it then stands,
    // and eliding a long text for every tick of a burst would hold the window for seconds.
    if (m_textUpdateQueued)
        return;
    m_textUpdateQueued = true;
    QMetaObject::invokeMethod(this, &CheckList::updateText, Qt::QueuedConnection);
}

void CheckList::updateText()
{
    m_textUpdateQueued = false;
    QLineEdit *edit = lineEdit();
    if (!edit)
        return;
    edit->setText(elidedText());
    edit->setToolTip(m_text);
}

QString CheckList::elidedText() const
{
    const QLineEdit *edit = lineEdit();
    return edit ? QFontMetrics(font()).elidedText(m_text, Qt::ElideMiddle, edit->width())
                : QString();
}

void CheckList::onItemChanged()
{
    if (m_ticking)
        return;
    QStringList texts;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem *item = m_model->item(row);
        if (item && isTicked(item))
            texts.append(item->data(Qt::DisplayRole).toString());
    }
    const QString joined = texts.join(QLatin1String(", "));
    if (joined == m_text)
        return;
    m_text = joined;
    queueTextUpdate();
    emit checkedItemsChanged(texts);
}

} // namespace Internal
} // namespace Tavorin
