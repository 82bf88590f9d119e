/*
 * Makes the two spin boxes take plain typed numbers. validate lets an out-of-range plain number
 * stand as Intermediate instead of refusing it, and fixup then turns it into the nearest bound, or
 * back into the current value when the text is empty or not a plain number. The decimal box reads
 * a comma as the point in validate, fixup and valueFromText. Both constructors apply the same C
 * locale without group separators through SetUp.
 */
#include "spinedit.h"

#include <QLineEdit>
#include <QLocale>

#include <algorithm>

namespace {
QLocale FieldLocale() {
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return c;
}

template <class Box>
void SetUp(Box* box) {
  box->setLocale(FieldLocale());
  box->setKeyboardTracking(true);
  box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  box->setGroupSeparatorShown(false);
  box->setAccelerated(true);
}

// A number with an optional sign and decimal point, nothing else; the parsed value.
bool ParsePlain(const QString& text, bool allowPoint, double* value) {
  if (text.isEmpty()) return false;
  // A leading sign is skipped; a sign with nothing after it is not a number.
  int i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  bool point = false, digit = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') digit = true;
    else if (text[i] == '.' && allowPoint && !point) point = true;
    else return false;
  }
  // The loop accepts "." or "-." since they hold no wrong character, so a missing digit is refused
  // here.
  if (!digit) return false;
  bool ok = false;
  *value = QLocale::c().toDouble(text, &ok);
  return ok;
}
}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) { SetUp(this); }

QValidator::State TSpinEdit::validate(QString& input, int& pos) const {
  // A sign alone is on its way to a number, even in a field that takes no negatives: the
  // number typed after it then goes to the nearest bound like any other out of range.
  if (input.isEmpty() || input == "-" || input == "+") return QValidator::Intermediate;
  double v = 0;
  // Example: range 1..100 and "250" typed gives Intermediate rather than Invalid, so the text
  // stays and fixup later makes it 100.
  if (ParsePlain(input, false, &v) && (v < minimum() || v > maximum())) return QValidator::Intermediate;
  return QSpinBox::validate(input, pos);
}

void TSpinEdit::fixup(QString& input) const {
  double v = 0;
  if (input.isEmpty() || !ParsePlain(input, false, &v)) {
    input = textFromValue(value());
    return;
  }
  // Example: "250" with maximum 100 becomes "100", "-5" with minimum 0 becomes "0"; clamping
  // before the cast keeps a long digit string inside int range.
  input = textFromValue(static_cast<int>(std::clamp<double>(v, minimum(), maximum())));
}

TDecimalSpinEdit::TDecimalSpinEdit(QWidget* parent) : QDoubleSpinBox(parent) { SetUp(this); }

QValidator::State TDecimalSpinEdit::validate(QString& input, int& pos) const {
  // input is a reference, so the typed comma is rewritten in the field itself.
  input.replace(',', '.');
  if (input.isEmpty()) return QValidator::Intermediate;
  double v = 0;
  if (ParsePlain(input, true, &v)) {
    const int point = input.indexOf('.');
    // Example: decimals() 2 and "1.234" leave three digits after the point, so the keystroke is
    // refused.
    if (point >= 0 && input.size() - point - 1 > decimals()) return QValidator::Invalid;
    if (v < minimum() || v > maximum()) return QValidator::Intermediate;
  }
  return QDoubleSpinBox::validate(input, pos);
}

void TDecimalSpinEdit::fixup(QString& input) const {
  input.replace(',', '.');
  double v = 0;
  if (input.isEmpty() || !ParsePlain(input, true, &v)) {
    input = textFromValue(value());
    return;
  }
  input = textFromValue(std::clamp(v, minimum(), maximum()));
}

double TDecimalSpinEdit::valueFromText(const QString& text) const {
  QString t = text;
  t.replace(',', '.');
  return QDoubleSpinBox::valueFromText(t);
}
