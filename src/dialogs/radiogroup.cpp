#include "radiogroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(QWidget *parent)
    : QGroupBox(parent), fButtons(new QButtonGroup(this)), fLayout(new QVBoxLayout(this))
{
    connect(fButtons, &QButtonGroup::idClicked, this, &RadioGroup::itemIndexChanged);
}

void RadioGroup::setItems(const QStringList &items)
{
    qDeleteAll(fItems);
    fItems.clear();
    for (const QString &text : items) {
        auto *button = new QRadioButton(text, this);
        fButtons->addButton(button, int(fItems.size()));
        fLayout->addWidget(button);
        fItems.append(button);
    }
}

int RadioGroup::itemCount() const
{
    return int(fItems.size());
}

QString RadioGroup::itemText(int index) const
{
    return index >= 0 && index < fItems.size() ? fItems[index]->text() : QString();
}

void RadioGroup::setItemText(int index, const QString &text)
{
    if (index >= 0 && index < fItems.size())
        fItems[index]->setText(text);
}

int RadioGroup::ItemIndex() const
{
    return fButtons->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (index >= 0 && index < fItems.size()) {
        fItems[index]->setChecked(true);
    } else if (QAbstractButton *checked = fButtons->checkedButton()) {
        fButtons->setExclusive(false);
        checked->setChecked(false);
        fButtons->setExclusive(true);
    }
}

void RadioGroup::focusChosenItem()
{
    QAbstractButton *chosen = fButtons->checkedButton();
    if (!chosen && !fItems.isEmpty())
        chosen = fItems.constFirst();
    if (chosen)
        chosen->setFocus(Qt::OtherFocusReason);
}
