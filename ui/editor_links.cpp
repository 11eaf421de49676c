/*
 * Returns the program's single EditorLinks, built on the first call.
 */
#include "ui/editor_links.h"

namespace zm {

EditorLinks& Links() {
  static EditorLinks links;
  return links;
}

}  // namespace zm
