#include "linux/peers/rc_xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "linux/translation.h"

namespace tovik {
namespace {

// Where an element stands in the text, where libxml2 read it there (not from an entity).
struct Place {
  std::size_t begin = 0;      // its '<'
  std::size_t close = 0;      // the '>' or "/>" that ends its start tag
  std::size_t start_end = 0;  // past its start tag
  std::size_t end_begin = 0;  // its end tag's '<' (an empty element: its end)
  std::size_t end = 0;        // past the element
  bool empty = false;         // written <name/>
  bool ended = false;
};

struct ParseState {
  xmlParserCtxtPtr context = nullptr;
  const std::string* text = nullptr;
  std::unordered_map<const xmlNode*, Place> places;
  startElementNsSAX2Func start = nullptr;
  endElementNsSAX2Func end = nullptr;
};

std::string QualifiedName(const xmlChar* prefix, const xmlChar* local) {
  std::string name = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : "";
  return name + reinterpret_cast<const char*>(local);
}

void OnStart(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int namespaces,
             const xmlChar** namespace_list, int attributes, int defaulted, const xmlChar** attribute_list) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  ParseState* state = static_cast<ParseState*>(parser->_private);
  // Only the document's own context reads the text itself; an entity's content is read by
  // a context of its own, its offsets in that content.
  const bool in_text = parser == state->context && parser->inputNr == 1;
  const long at = in_text ? xmlByteConsumed(parser) : -1;
  state->start(context, local, prefix, uri, namespaces, namespace_list, attributes, defaulted, attribute_list);
  const std::string& text = *state->text;
  if (at < 0 || static_cast<std::size_t>(at) >= text.size() || parser->node == nullptr) return;
  Place place;
  place.close = static_cast<std::size_t>(at);
  place.empty = text[place.close] == '/';
  if (!place.empty && text[place.close] != '>') return;
  if (place.empty && text.compare(place.close, 2, "/>") != 0) return;
  place.begin = text.rfind('<', place.close);  // no '<' stands inside a start tag
  const std::string name = QualifiedName(prefix, local);
  if (place.begin == std::string::npos || text.compare(place.begin + 1, name.size(), name) != 0) return;
  place.start_end = place.close + (place.empty ? 2 : 1);
  if (place.empty) place.end_begin = place.end = place.start_end;
  state->places[parser->node] = place;
}

void OnEnd(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  ParseState* state = static_cast<ParseState*>(parser->_private);
  const xmlNode* node = parser->node;
  const bool in_text = parser == state->context && parser->inputNr == 1;
  const long at = in_text ? xmlByteConsumed(parser) : -1;
  state->end(context, local, prefix, uri);
  const auto found = node ? state->places.find(node) : state->places.end();
  if (found == state->places.end()) return;
  Place& place = found->second;
  const std::string& text = *state->text;
  if (at <= 0 || static_cast<std::size_t>(at) > text.size() || text[static_cast<std::size_t>(at) - 1] != '>') {
    state->places.erase(found);
    return;
  }
  if (place.empty) {
    place.ended = static_cast<std::size_t>(at) == place.end;
  } else {
    place.end = static_cast<std::size_t>(at);
    place.end_begin = text.rfind('<', place.end - 1);
    place.ended = place.end_begin != std::string::npos && place.end_begin >= place.start_end &&
                  text.compare(place.end_begin, 2, "</") == 0;
  }
  if (!place.ended) state->places.erase(found);
}

void Quiet(void*, xmlErrorPtr) {}
// libxml2 says some things (an encoding it cannot convert) through its generic channel,
// which writes to standard error: tovik says why in one line of its own.
void QuietGeneric(void*, const char*, ...) {}

bool NameIs(const xmlNode* node, const char* name) {
  return node && node->name && strcasecmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// What entities may add to the values read from one text, in all: far above any value's
// need, far below what a few references to a large entity can make.
constexpr std::size_t kLargestExpansion = 64 * 1024;

// The bytes that the values read from one text took from entities so far.
struct Expansion {
  std::size_t bytes = 0;
  bool too_large = false;
};

// The text of `node`'s children, as xmlNodeGetContent reads it (the text and CDATA of every
// element below, entity references expanded), but with what entities add counted in
// `expansion`, and given up where that passes kLargestExpansion.
void AppendContent(const xmlNode* node, bool from_entity, Expansion& expansion, std::string& text) {
  for (const xmlNode* child = node->children; child && !expansion.too_large; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      const std::size_t size = child->content ? std::strlen(reinterpret_cast<const char*>(child->content)) : 0;
      if (from_entity && (expansion.bytes += size) > kLargestExpansion) {
        expansion.too_large = true;
        return;
      }
      text.append(reinterpret_cast<const char*>(child->content), size);
    } else if (child->type == XML_ELEMENT_NODE) {
      AppendContent(child, from_entity, expansion, text);
    } else if (child->type == XML_ENTITY_REF_NODE) {
      if (const xmlEntity* entity = xmlGetDocEntity(child->doc, child->name)) {
        AppendContent(reinterpret_cast<const xmlNode*>(entity), true, expansion, text);
      }
    }
  }
}

std::string Content(const xmlNode* node, Expansion& expansion) {
  std::string text;
  AppendContent(node, false, expansion, text);
  return text;
}

// The element children of `node`, those of its entity references among them (a reference
// leads to the entity's declaration, which holds its content).
std::vector<xmlNode*> Elements(const xmlNode* node) {
  std::vector<xmlNode*> found;
  for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) found.push_back(child);
    if (child->type == XML_ENTITY_REF_NODE || child->type == XML_ENTITY_DECL) {
      const std::vector<xmlNode*> inner = Elements(child);
      found.insert(found.end(), inner.begin(), inner.end());
    }
  }
  return found;
}

std::vector<xmlNode*> ElementsNamed(const xmlNode* node, const char* name) {
  std::vector<xmlNode*> found;
  for (xmlNode* child : Elements(node)) {
    if (NameIs(child, name)) found.push_back(child);
  }
  return found;
}

// The value of the attribute `name` (its local name, in any case), or nothing.
std::optional<std::string> Attribute(const xmlNode* node, const char* name, Expansion& expansion) {
  std::optional<std::string> value;
  for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
    if (NameIs(reinterpret_cast<const xmlNode*>(attribute), name)) {
      value = Content(reinterpret_cast<const xmlNode*>(attribute), expansion);
    }
  }
  return value;
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<bool> Boolean(const std::string& text) {
  const std::string value = Lowered(Trimmed(text));
  if (value == "yes" || value == "true" || value == "on" || value == "1") return true;
  if (value == "no" || value == "false" || value == "off" || value == "0") return false;
  return std::nullopt;
}

// An rc.xml parsed, with the place of each element read from the text itself.
class Document {
 public:
  ~Document() { xmlFreeDoc(document_); }

  bool Parse(const std::string& text, std::string* why) {
    text_ = &text;
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return Refuse("it is too large", why);
    if (text.find('\0') != std::string::npos) return Refuse("it is not UTF-8 text (it holds a NUL byte)", why);
    if (text.empty()) return Refuse("it is empty", why);
    xmlSetGenericErrorFunc(nullptr, QuietGeneric);
    ParseState state;
    state.text = &text;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(
        xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())), xmlFreeParserCtxt);
    if (!context) return Refuse("libxml2 cannot start", why);
    state.context = context.get();
    context->_private = &state;
    state.start = context->sax->startElementNs;
    state.end = context->sax->endElementNs;
    context->sax->startElementNs = OnStart;
    context->sax->endElementNs = OnEnd;
    context->sax->serror = Quiet;
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET);
    xmlParseDocument(context.get());
    document_ = context->myDoc;
    context->myDoc = nullptr;
    if (!context->wellFormed || !document_) {
      const xmlError& error = context->lastError;
      std::string message = error.message ? Trimmed(error.message) : _("it is not well-formed XML");
      if (error.line > 0) message = Say("line %d: %s", error.line, message.c_str());
      return Refuse(message, why);
    }
    const char* encoding = reinterpret_cast<const char*>(document_->encoding);
    if (encoding && strcasecmp(encoding, "UTF-8") != 0 && strcasecmp(encoding, "UTF8") != 0 &&
        strcasecmp(encoding, "US-ASCII") != 0 && strcasecmp(encoding, "ASCII") != 0) {
      return Refuse(Say("it is written in %s, not UTF-8", encoding), why);
    }
    root_ = xmlDocGetRootElement(document_);
    if (!root_) return Refuse("it has no root element", why);
    places_ = std::move(state.places);
    return true;
  }

  const std::string& text() const { return *text_; }
  xmlNode* root() const { return root_; }

  // Where `node` stands in the text, or nothing (it comes from an entity).
  const Place* PlaceOf(const xmlNode* node) const {
    const auto found = places_.find(node);
    return found == places_.end() ? nullptr : &found->second;
  }

  std::vector<xmlNode*> Categories() const {
    std::vector<xmlNode*> devices;
    for (xmlNode* libinput : ElementsNamed(root_, "libinput")) {
      for (xmlNode* device : ElementsNamed(libinput, "device")) devices.push_back(device);
    }
    return devices;
  }

  std::vector<xmlNode*> Keybinds() const {
    std::vector<xmlNode*> binds;
    for (xmlNode* keyboard : ElementsNamed(root_, "keyboard")) {
      for (xmlNode* bind : ElementsNamed(keyboard, "keybind")) binds.push_back(bind);
    }
    return binds;
  }

 private:
  // `message` in the user's language.
  static bool Refuse(const std::string& message, std::string* why) {
    if (why) *why = message;
    return false;
  }
  static bool Refuse(const char* message, std::string* why) {
    if (why) *why = _(message);
    return false;
  }

  const std::string* text_ = nullptr;
  xmlDoc* document_ = nullptr;
  xmlNode* root_ = nullptr;
  std::unordered_map<const xmlNode*, Place> places_;
};

RcXmlCategory CategoryOf(const xmlNode* device, Expansion& expansion) {
  RcXmlCategory category;
  const std::optional<std::string> named = Attribute(device, "category", expansion);
  category.category = named && !named->empty() ? Lowered(*named) : "default";
  if (const std::optional<std::string> attribute = Attribute(device, "leftHanded", expansion)) {
    category.left_handed = Boolean(*attribute);
  }
  const std::vector<xmlNode*> children = ElementsNamed(device, "leftHanded");
  if (!children.empty()) category.left_handed = Boolean(Content(children.back(), expansion));
  return category;
}

RcXmlKeybind KeybindOf(const xmlNode* bind, Expansion& expansion) {
  RcXmlKeybind keybind;
  keybind.key = Attribute(bind, "key", expansion).value_or("");
  const std::vector<xmlNode*> actions = ElementsNamed(bind, "action");
  for (const xmlNode* action : actions) {
    keybind.actions += (keybind.actions.empty() ? "" : ", ") + Attribute(action, "name", expansion).value_or("");
  }
  if (actions.size() != 1 || Lowered(Attribute(actions[0], "name", expansion).value_or("")) != "execute") return keybind;
  if (std::optional<std::string> command = Attribute(actions[0], "command", expansion)) {
    keybind.command = *command;
  } else if (const std::vector<xmlNode*> command = ElementsNamed(actions[0], "command"); !command.empty()) {
    keybind.command = Content(command.back(), expansion);
  } else if (const std::vector<xmlNode*> execute = ElementsNamed(actions[0], "execute"); !execute.empty()) {
    keybind.command = Content(execute.back(), expansion);
  }
  return keybind;
}

// How the text writes new lines and indents one level.
struct Layout {
  std::string newline = "\n";
  std::string unit = "  ";
};

// The white space from the start of `at`'s line up to it, where only white space stands
// there; else "".
std::string IndentBefore(const std::string& text, std::size_t at) {
  const std::size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = line == std::string::npos || at == 0 ? 0 : line + 1;
  const std::string indent = text.substr(start, at - start);
  return indent.find_first_not_of(" \t") == std::string::npos ? indent : "";
}

Layout LayoutOf(const Document& document) {
  Layout layout;
  const std::string& text = document.text();
  if (text.find("\r\n") != std::string::npos) layout.newline = "\r\n";
  for (const xmlNode* child : Elements(document.root())) {
    const Place* place = document.PlaceOf(child);
    if (!place) continue;
    const std::string indent = IndentBefore(text, place->begin);
    const Place* root = document.PlaceOf(document.root());
    const std::string outer = root ? IndentBefore(text, root->begin) : "";
    if (indent.size() > outer.size() && indent.compare(0, outer.size(), outer) == 0) {
      layout.unit = indent.substr(outer.size());
    }
    break;
  }
  return layout;
}

// The element's name as its start tag writes it, its prefix with it.
std::string NameAt(const std::string& text, const Place& place) {
  return text.substr(place.begin + 1, text.find_first_of(" \t\r\n/>", place.begin + 1) - place.begin - 1);
}

// The edit that adds the lines `lines` (each with its depth below `parent`'s children) as
// the last children of `parent`.
RcXmlEdit AppendChildren(const Document& document, const Layout& layout, const xmlNode* parent,
                         const std::vector<std::pair<int, std::string>>& lines) {
  const std::string& text = document.text();
  const Place& place = *document.PlaceOf(parent);
  const std::string outer = IndentBefore(text, place.begin);
  std::string inner = outer + layout.unit;
  for (const xmlNode* child : Elements(parent)) {
    if (const Place* at = document.PlaceOf(child); at && at->begin > 0 && !IndentBefore(text, at->begin).empty()) {
      inner = IndentBefore(text, at->begin);
    }
  }
  std::string block;
  for (const auto& [depth, line] : lines) {
    block += inner;
    for (int i = 0; i < depth; ++i) block += layout.unit;
    block += line + layout.newline;
  }
  if (place.empty) {
    // <parent/> becomes <parent>, the lines, </parent>.
    return {place.close, 2, ">" + layout.newline + block + outer + "</" + NameAt(text, place) + ">"};
  }
  const std::size_t line_start = text.rfind('\n', place.end_begin - 1);
  if (line_start != std::string::npos && line_start + 1 >= place.start_end &&
      text.find_first_not_of(" \t", line_start + 1) == place.end_begin) {
    return {line_start + 1, 0, block};
  }
  return {place.end_begin, 0, layout.newline + block + outer};
}

// The edit that removes the element at `place`, with its line where it stands alone there.
RcXmlEdit RemoveElement(const std::string& text, const Place& place) {
  std::size_t from = place.begin, to = place.end;
  const std::size_t line_start = text.rfind('\n', from == 0 ? 0 : from - 1);
  const std::size_t start = line_start == std::string::npos || from == 0 ? 0 : line_start + 1;
  const std::size_t after = text.find_first_not_of(" \t\r", to);
  if (text.find_first_not_of(" \t", start) == from && (after == std::string::npos || text[after] == '\n')) {
    from = start;
    to = after == std::string::npos ? text.size() : after + 1;
  }
  return {from, to - from, ""};
}

struct AttributeSpan {
  std::string name;  // as written, its prefix with it
  std::size_t begin, end;
};

// The attributes of the start tag at `place`, read from the text, which libxml2 found
// well-formed: a name, '=', a value in quotes that hold no '<'.
std::vector<AttributeSpan> AttributeSpans(const std::string& text, const Place& place) {
  std::vector<AttributeSpan> spans;
  std::size_t at = text.find_first_of(" \t\r\n/>", place.begin + 1);
  while (at < place.close) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at >= place.close) break;
    const std::size_t equals = text.find('=', at);
    const std::string name = Trimmed(text.substr(at, equals - at));
    const std::size_t quote = text.find_first_of("\"'", equals);
    const std::size_t closing = text.find(text[quote], quote + 1);
    spans.push_back({name, quote + 1, closing});
    at = closing + 1;
  }
  return spans;
}

// Whether the attribute written `written` in `element`'s start tag is one that libxml2 reads
// as `name`. Only libxml2 knows: "xmlns:leftHanded" declares a namespace, and an undeclared
// prefix ("a:leftHanded") or an empty one (":leftHanded") stays in the attribute's name.
bool ReadAs(const xmlNode* element, const std::string& written, const char* name) {
  for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
    if (QualifiedName(attribute->ns ? attribute->ns->prefix : nullptr, attribute->name) == written) {
      return NameIs(reinterpret_cast<const xmlNode*>(attribute), name);
    }
  }
  return false;
}

// The edits that make the text of the element at `place` read `value`: what labwc reads as
// its value (character data, references, CDATA sections) from the first of it that is not
// white space to the end of the last such, replaced by `value`; comments, processing
// instructions, elements and the white space around the value stay as they are. Where it
// holds no value, `value` goes first.
std::vector<RcXmlEdit> ValueEdits(const Document& document, const xmlNode* element, const Place& place,
                                  const std::string& value) {
  const std::string& text = document.text();
  struct Piece {
    std::size_t begin, end;
  };
  std::vector<Piece> values;  // the parts of the value that are not white space, in order
  for (std::size_t at = place.start_end; at < place.end_begin;) {
    std::size_t end;
    bool of_value = true;
    if (text.compare(at, 4, "<!--") == 0) {
      end = text.find("-->", at + 4) + 3;
      of_value = false;
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
      end = text.find("]]>", at + 9) + 3;
    } else if (text.compare(at, 2, "<?") == 0) {
      end = text.find("?>", at + 2) + 2;
      of_value = false;
    } else if (text[at] == '<') {
      end = text.find('>', at) + 1;  // an element: skipped whole where libxml2 placed it
      for (const xmlNode* child : Elements(element)) {
        if (const Place* inner = document.PlaceOf(child); inner && inner->begin == at) end = inner->end;
      }
      of_value = false;
    } else if (text[at] == '&') {
      end = text.find(';', at) + 1;
    } else {
      end = std::min(text.find_first_of("<&", at), place.end_begin);
      const std::size_t first = text.find_first_not_of(" \t\r\n", at);
      if (first >= end) {
        at = end;
        continue;
      }
      values.push_back({first, text.find_last_not_of(" \t\r\n", end - 1) + 1});
      at = end;
      continue;
    }
    end = std::min(end, place.end_begin);
    if (of_value) values.push_back({at, end});
    at = end;
  }
  if (values.empty()) return {{place.start_end, 0, value}};
  std::vector<RcXmlEdit> edits = {{values.front().begin, values.front().end - values.front().begin, value}};
  for (std::size_t i = 1; i < values.size(); ++i) edits.push_back({values[i].begin, values[i].end - values[i].begin, ""});
  return edits;
}

std::nullopt_t TooLarge(std::string* why) {
  if (why) *why = Say("its entities make the values tovik reads longer than %zu kB", kLargestExpansion / 1024);
  return std::nullopt;
}

std::nullopt_t FromEntity(const char* what, std::string* why) {
  if (why) *why = Say("%s comes from an entity, which tovik cannot change in place", _(what));
  return std::nullopt;
}

}  // namespace

std::optional<RcXmlFile> ReadRcXml(const std::string& text, std::string* why, bool* readable) {
  Document document;
  if (!document.Parse(text, why)) return std::nullopt;
  RcXmlFile file;
  Expansion expansion;
  for (const xmlNode* device : document.Categories()) file.categories.push_back(CategoryOf(device, expansion));
  for (const xmlNode* bind : document.Keybinds()) file.keybinds.push_back(KeybindOf(bind, expansion));
  if (expansion.too_large) {
    if (readable) *readable = true;
    return TooLarge(why);
  }
  for (const xmlNode* keyboard : ElementsNamed(document.root(), "keyboard")) {
    file.keyboard_default = file.keyboard_default || !ElementsNamed(keyboard, "default").empty();
  }
  return file;
}

std::string ApplyRcXmlEdits(const std::string& text, std::vector<RcXmlEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const RcXmlEdit& a, const RcXmlEdit& b) { return a.at > b.at; });
  std::string changed = text;
  for (const RcXmlEdit& edit : edits) changed.replace(edit.at, edit.length, edit.text);
  return changed;
}

std::optional<std::vector<RcXmlEdit>> LeftHandedEdits(const std::string& text, bool value, std::string* why) {
  Document document;
  if (!document.Parse(text, why)) return std::nullopt;
  const std::string written = value ? "yes" : "no";
  const Layout layout = LayoutOf(document);
  std::vector<RcXmlEdit> edits;
  bool has_default = false;
  Expansion expansion;
  for (const xmlNode* device : document.Categories()) {
    const RcXmlCategory category = CategoryOf(device, expansion);
    if (expansion.too_large) return TooLarge(why);
    has_default = has_default || category.category == "default";
    if (!category.pointer()) continue;
    const Place* place = document.PlaceOf(device);
    if (!place) return FromEntity("a <device> of <libinput>", why);
    bool set = false;
    for (const AttributeSpan& attribute : AttributeSpans(text, *place)) {
      if (!ReadAs(device, attribute.name, "leftHanded")) continue;
      edits.push_back({attribute.begin, attribute.end - attribute.begin, written});
      set = true;
    }
    for (const xmlNode* child : ElementsNamed(device, "leftHanded")) {
      const Place* value_place = document.PlaceOf(child);
      if (!value_place) return FromEntity("a <leftHanded>", why);
      if (value_place->empty) {
        edits.push_back({value_place->close, 2, ">" + written + "</" + NameAt(text, *value_place) + ">"});
      } else {
        const std::vector<RcXmlEdit> value_edits = ValueEdits(document, child, *value_place, written);
        edits.insert(edits.end(), value_edits.begin(), value_edits.end());
      }
      set = true;
    }
    if (!set) edits.push_back(AppendChildren(document, layout, device, {{0, "<leftHanded>" + written + "</leftHanded>"}}));
  }
  if (!has_default) {
    const std::vector<std::pair<int, std::string>> device = {
        {0, "<device category=\"default\">"}, {1, "<leftHanded>" + written + "</leftHanded>"}, {0, "</device>"}};
    const std::vector<xmlNode*> libinputs = ElementsNamed(document.root(), "libinput");
    if (!libinputs.empty()) {
      if (!document.PlaceOf(libinputs.back())) return FromEntity(N_("the last <libinput>"), why);
      edits.push_back(AppendChildren(document, layout, libinputs.back(), device));
    } else {
      if (!document.PlaceOf(document.root())) return FromEntity(N_("the root"), why);
      std::vector<std::pair<int, std::string>> lines = {{0, "<libinput>"}};
      for (const auto& [depth, line] : device) lines.push_back({depth + 1, line});
      lines.push_back({0, "</libinput>"});
      edits.push_back(AppendChildren(document, layout, document.root(), lines));
    }
  }
  return edits;
}

std::optional<std::string> WithLeftHanded(const std::string& text, bool value, std::string* why) {
  const std::optional<std::vector<RcXmlEdit>> edits = LeftHandedEdits(text, value, why);
  if (!edits) return std::nullopt;
  return ApplyRcXmlEdits(text, *edits);
}

std::string XmlAttributeText(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\t': escaped += "&#9;"; break;
      case '\n': escaped += "&#10;"; break;
      case '\r': escaped += "&#13;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> WithKeybinds(const std::string& text, const std::vector<RcXmlBinding>& bindings,
                                        bool defaults_first, std::string* why) {
  Document document;
  if (!document.Parse(text, why)) return std::nullopt;
  const Layout layout = LayoutOf(document);
  std::vector<std::pair<int, std::string>> lines;
  if (defaults_first) lines.push_back({0, "<default/>"});
  for (const RcXmlBinding& binding : bindings) {
    lines.push_back({0, "<keybind key=\"" + XmlAttributeText(binding.key) + "\">"});
    lines.push_back({1, "<action name=\"Execute\" command=\"" + XmlAttributeText(binding.command) + "\"/>"});
    lines.push_back({0, "</keybind>"});
  }
  const std::vector<xmlNode*> keyboards = ElementsNamed(document.root(), "keyboard");
  RcXmlEdit edit;
  if (!keyboards.empty()) {
    if (!document.PlaceOf(keyboards.back())) return FromEntity(N_("the last <keyboard>"), why);
    edit = AppendChildren(document, layout, keyboards.back(), lines);
  } else {
    if (!document.PlaceOf(document.root())) return FromEntity(N_("the root"), why);
    std::vector<std::pair<int, std::string>> wrapped = {{0, "<keyboard>"}};
    for (const auto& [depth, line] : lines) wrapped.push_back({depth + 1, line});
    wrapped.push_back({0, "</keyboard>"});
    edit = AppendChildren(document, layout, document.root(), wrapped);
  }
  return ApplyRcXmlEdits(text, {edit});
}

std::optional<std::string> WithoutKeybinds(const std::string& text, const std::vector<std::string>& commands,
                                           std::string* why) {
  Document document;
  if (!document.Parse(text, why)) return std::nullopt;
  std::vector<RcXmlEdit> edits;
  Expansion expansion;
  for (const xmlNode* bind : document.Keybinds()) {
    const std::string command = KeybindOf(bind, expansion).command;
    if (expansion.too_large) return TooLarge(why);
    if (command.empty() || std::find(commands.begin(), commands.end(), command) == commands.end()) continue;
    const Place* place = document.PlaceOf(bind);
    if (!place) return FromEntity("a <keybind> of tovik's", why);
    edits.push_back(RemoveElement(text, *place));
  }
  return ApplyRcXmlEdits(text, edits);
}

}  // namespace tovik
