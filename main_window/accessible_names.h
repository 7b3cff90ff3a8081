// SPDX-License-Identifier: MIT
#pragma once

namespace klonyx {

class TForm1;

// Gives assistive tools (screen readers) a name for each control whose caption is drawn beside it
// or which has only a picture, and the text of each row of the two lists as it is drawn.
void NameControlsForAssistiveTools(TForm1& form);

}  // namespace klonyx
