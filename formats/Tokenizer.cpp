/*
 * Builds the copying token reader and the small value readers on the inline TokenView scanner; a
 * token that does not fit is already consumed when a reader returns 2.
 */
#include "Tokenizer.h"

bool NextToken(const char** cursor, Token* token) {
  TokenView view;
  const bool more = NextToken(cursor, &view);
  token->kind = view.kind;
  // At the end of the text only kind changes; the other fields keep their earlier values.
  if (!more) return false;
  token->text.clear();
  if (view.kind == TK_IDENT) token->text.assign(view.text, std::size_t(view.length));
  if (view.kind == TK_INT) token->intValue = view.intValue;
  if (view.kind == TK_REAL) token->realValue = view.realValue;
  return true;
}

int ReadIntValue(const char** cursor, int* out) {
  TokenView t;
  if (!NextToken(cursor, &t)) return 1;
  if (t.kind != TK_INT) return 2;
  *out = t.intValue;
  return 0;
}

int ReadNumberTuple(const char** cursor, double* values, int* count) {
  const int max = *count;
  *count = 0;
  TokenView t;
  if (!NextToken(cursor, &t)) return 1;
  if (t.kind != '(') return 2;
  while (true) {
    if (!NextToken(cursor, &t)) return 1;
    if (t.kind == ')') return 0;
    if (!IsNumber(t)) return 2;
    // Tested only once another number has arrived: with max 3, "(1 2 3)" returns 0 and "(1 2 3 4)"
    // returns 3 with three values stored.
    if (*count >= max) return 3;
    values[(*count)++] = NumberOf(t);
  }
}

int ReadIntList(const char** cursor, std::vector<int>& list) {
  list.clear();
  TokenView t;
  if (!NextToken(cursor, &t)) return 1;
  if (t.kind != '(') return 2;
  while (true) {
    if (!NextToken(cursor, &t)) return 1;
    if (t.kind == ')') return 0;
    if (t.kind != TK_INT) return 2;
    // Integers stored before a failure stay in the list.
    list.push_back(t.intValue);
  }
}

void SkipValue(const char** cursor) {
  TokenView t;
  if (NextToken(cursor, &t) && t.kind == '(') NextToken(cursor, &t);
}
