/*
 * Builds the shared state record with blank CDU screens and every annunciator light off, and
 * forwards tasks to the server loop.
 */
#include "app/sim_connect_state.hpp"

namespace kvx {

// Each light map starts with its aircraft's light names, all false, so a reader finds every light
// present before the first update.
SimConnectState::SimConnectState()
    : cdu_screen(make_screen({})),
      cdu_screen_fo(make_screen({})),
      last_777_annun(LightMap{{"DSPY", false}, {"FAIL", false}, {"MSG", false}, {"OFST", false}}),
      last_737_annun(LightMap{{"CALL", false}, {"FAIL", false}, {"MSG", false}, {"OFST", false}}),
      last_777_annun_fo(LightMap{{"DSPY", false}, {"FAIL", false}, {"MSG", false}, {"OFST", false}}),
      last_737_annun_fo(LightMap{{"CALL", false}, {"FAIL", false}, {"MSG", false}, {"OFST", false}}),
      last_ifly_annun(LightMap{{"EXEC", false}, {"MSG", false}, {"OFST", false}, {"CALL", false}, {"FAIL", false}}) {}

CduScreen SimConnectState::create_empty_screen() {
  return kvx::create_empty_screen();
}

void SimConnectState::post_to_loop(std::function<void()> task) const {
  auto loop = loop_ref.get();
  // With no loop, before start or after it ended, the task is refused with an exception instead of
  // being dropped.
  if (!loop) throw LoopClosed();
  loop->post(std::move(task));
}

}  // namespace kvx
