/*
 * Builds blank screens and wraps finished screens as shared immutable pointers for publishing.
 */
#include "app/cdu_screen.hpp"

#include "app/constants.hpp"

namespace kvx {

CduScreen create_empty_screen() {
  return CduScreen(CDU_ROWS, CduRow(CDU_COLUMNS, CduCell{}));
}

CduScreenPtr make_screen(CduScreen screen) {
  return std::make_shared<const CduScreen>(std::move(screen));
}

}  // namespace kvx
