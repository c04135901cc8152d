#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

// A captioned group of radio buttons chosen by index, whose items are texts; the translation
// replaces its items by index.
class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit RadioGroup(QWidget *parent = nullptr);

    void setItems(const QStringList &items);
    int itemCount() const;
    QString itemText(int index) const;
    void setItemText(int index, const QString &text);

    // -1 when no item is chosen.
    int itemIndex() const;
    void setItemIndex(int index);
    // Gives the keyboard focus to the chosen item, or to the first when none is chosen, so the
    // arrow keys move the choice from there.
    void focusChosenItem();

Q_SIGNALS:
    void itemIndexChanged(int index);

private:
    QButtonGroup *m_buttons;
    QVBoxLayout *m_layout;
    QList<QRadioButton *> m_items;
};
