/*
 * A group box whose radio buttons are created from a list of texts and stacked in a vertical
 * layout. Each button is registered in an exclusive QButtonGroup under its list index, so a
 * button's id is the item index used by every accessor and by itemIndexChanged.
 */
#include "radiogroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(QWidget *parent)
    : QGroupBox(parent), m_buttons(new QButtonGroup(this)), m_layout(new QVBoxLayout(this))
{
    // idClicked fires on clicks only, so setItemIndex emits nothing.
    connect(m_buttons, &QButtonGroup::idClicked, this, &RadioGroup::itemIndexChanged);
}

void RadioGroup::setItems(const QStringList &items)
{
    // Deleting the buttons also removes them from the group and the layout, so the new ids restart
    // at 0.
    qDeleteAll(m_items);
    m_items.clear();
    for (const QString &text : items) {
        auto *button = new QRadioButton(text, this);
        m_buttons->addButton(button, int(m_items.size()));
        m_layout->addWidget(button);
        m_items.append(button);
    }
}

int RadioGroup::itemCount() const
{
    return int(m_items.size());
}

QString RadioGroup::itemText(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index]->text() : QString();
}

void RadioGroup::setItemText(int index, const QString &text)
{
    if (index >= 0 && index < m_items.size())
        m_items[index]->setText(text);
}

int RadioGroup::itemIndex() const
{
    return m_buttons->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // An index of -1 or any out-of-range value clears the choice instead.
    if (index >= 0 && index < m_items.size()) {
        m_items[index]->setChecked(true);
    } else if (QAbstractButton *checked = m_buttons->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // the uncheck and then restored.
        m_buttons->setExclusive(false);
        checked->setChecked(false);
        m_buttons->setExclusive(true);
    }
}

void RadioGroup::focusChosenItem()
{
    QAbstractButton *chosen = m_buttons->checkedButton();
    if (!chosen && !m_items.isEmpty())
        chosen = m_items.constFirst();
    if (chosen)
        chosen->setFocus(Qt::OtherFocusReason);
}
