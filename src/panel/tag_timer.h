// A timer that carries an integer Tag, a declared property backed by a member: the run timer
// keeps its single-step request there, and reads it at every tick without the name lookup that a
// dynamic property costs. property("Tag") and setProperty("Tag", n) reach the same member.
//
//     auto* timer = new zolt::TagTimer(window);
//     timer->SetTag(1);
//     if (timer->Tag() == 1) ...
#pragma once

#include <QTimer>

namespace zolt {

class TagTimer : public QTimer {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    using QTimer::QTimer;

    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

private:
    int m_tag = 0;
};

}  // namespace zolt
