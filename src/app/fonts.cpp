#include "fonts.h"

#include <QFont>
#include <QStringList>

namespace zolt {

void UseStandInFonts()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arimo"), QStringLiteral("Arial")});
}

}  // namespace zolt
