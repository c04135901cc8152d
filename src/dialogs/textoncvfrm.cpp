#include "textoncvfrm.h"

#include "ui_textoncvfrm.h"

#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/windowopening.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

TTextOnCVFrm::TTextOnCVFrm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TTextOnCVFrm>())
{
    ui->setupUi(this);
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The memo's lines are translated by position: translating them again on a restore would
    // overwrite the note being typed.
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });
}

TTextOnCVFrm::~TTextOnCVFrm() = default;

QPlainTextEdit *TTextOnCVFrm::cvTextMemo() const
{
    return ui->cvTextMemo;
}

void TTextOnCVFrm::FormShow()
{
    TranslateForm(this);
}

void TTextOnCVFrm::SetLines(const QStringList &lines)
{
    ui->cvTextMemo->setPlainText(lines.join(u'\n'));
}

QStringList TTextOnCVFrm::DisplayedLines() const
{
    QTextDocument *document = ui->cvTextMemo->document();
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout());
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (text.isEmpty()) {
            if (block.next().isValid())
                lines.append(QString());
            continue;
        }
        // Blocks outside the visible part may not be laid out yet.
        if (layout)
            layout->ensureBlockLayout(block);
        const QTextLayout *blockLayout = block.layout();
        if (!blockLayout || blockLayout->lineCount() == 0) {
            lines.append(text);
            continue;
        }
        for (int i = 0; i < blockLayout->lineCount(); ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            lines.append(text.mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

void TTextOnCVFrm::ViewNote(const QStringList &lines)
{
    SetLines(lines);
    exec();
    ui->cvTextMemo->clear();
}
