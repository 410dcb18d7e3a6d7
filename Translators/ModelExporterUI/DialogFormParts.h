#pragma once

// Pieces the dialog forms share: the bold heading font and the OK and
// Cancel button box.

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>

namespace DialogFormParts {

inline QFont BoldFont()
{
    QFont bold;
    bold.setBold(true);
    bold.setWeight(75);
    return bold;
}

// A label named `name`, in the bold heading font.
inline QLabel* BoldLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(BoldFont());
    return label;
}

// The horizontal OK and Cancel box, named "buttonBox".
inline QDialogButtonBox* OkCancelBox(QWidget* parent)
{
    auto* box = new QDialogButtonBox(parent);
    box->setObjectName(QStringLiteral("buttonBox"));
    box->setOrientation(Qt::Horizontal);
    box->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    return box;
}

}  // namespace DialogFormParts
