// Minimal, strict reading of the three messages' texts; just enough XML to find the type and the card number.
#include "message_text.h"

namespace sim {
namespace {

// Finds a message's type and card number by searching its text for literal tags, without building
// an XML tree, and composes the text of the card reply. Both readers go through Between, which
// returns a view into the caller's text; CardNumberOf then copies the number while it resolves the
// entities.
struct Entity {
  std::u16string_view name;
  char16_t unit;
};

constexpr Entity kEntities[] = {
    {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
};

std::optional<std::u16string_view> Between(std::u16string_view text, std::u16string_view open,
                                           std::u16string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::u16string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  // The search starts behind the opening tag, so a closing tag that stands earlier in the text is
  // passed over.
  const std::size_t end = text.find(close, from);
  if (end == std::u16string_view::npos) return std::nullopt;
  return text.substr(from, end - from);
}

}  // namespace

std::optional<std::uint32_t> MessageType(std::u16string_view text) {
  const std::optional<std::u16string_view> digits = Between(text, u"<type>", u"</type>");
  // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot overflow.
  if (!digits || digits->empty() || digits->size() > 9) return std::nullopt;
  std::uint32_t type = 0;
  for (const char16_t unit : *digits) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    type = type * 10 + static_cast<std::uint32_t>(unit - u'0');
  }
  return type;
}

CardNumber CardNumberOf(std::u16string_view text) {
  const std::optional<std::u16string_view> raw = Between(text, u"<i>", u"</i>");
  if (!raw) return {u"", "no card number between <i> and </i>"};
  CardNumber card;
  for (std::size_t i = 0; i < raw->size();) {
    const char16_t unit = (*raw)[i];
    // An error returns an empty number, never the part read so far.
    if (unit == u'<' || unit == u'>') return {u"", "bare '<' or '>' in the card number"};
    if (unit != u'&') {
      card.number += unit;
      ++i;
      continue;
    }
    bool resolved = false;
    for (const Entity& entity : kEntities) {
      // The index skips the whole entity, so its result is not read again: "&amp;lt;" gives
      // "&lt;", not "<". Near the end substr is cut short and simply compares unequal.
      if (raw->substr(i, entity.name.size()) == entity.name) {
        card.number += entity.unit;
        i += entity.name.size();
        resolved = true;
        break;
      }
    }
    if (!resolved) return {u"", "'&' without one of the five XML entities in the card number"};
  }
  return card;
}

std::u16string CardReplyText(std::uint32_t type, bool success) {
  const std::u16string tag = type == kDeleteCardType ? u"delcard" : u"addcard";
  return u"<msg><" + tag + u">" + (success ? u"1" : u"0") + u"</" + tag + u"></msg>";
}

}  // namespace sim
