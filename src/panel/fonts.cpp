#include "fonts.h"

#include <QFont>
#include <QStringList>

namespace zolt {

void UseStandInFonts()
{
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("Arial")});
        return true;
    }();
    Q_UNUSED(done);
}

}  // namespace zolt
