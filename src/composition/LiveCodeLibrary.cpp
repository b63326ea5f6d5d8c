/*
 * Holds the built-in mini-notation snippets as a hard-coded table and hands it out by const
 * reference. The first request runs the builder, which appends one entry per add call; later
 * requests return the same finished vector. The snippet code is plain text here: nothing in the
 * table parses or checks it, so a typing slip in a pattern does not show up when the table is
 * built. The order of the add calls is the order callers see.
 */
#include "composition/LiveCodeLibrary.h"

namespace zarpo
{
const std::vector<LiveCodeLibrary::Snippet>& LiveCodeLibrary::getSnippets()
{
    // A function-local static is initialised once even if several threads arrive together, and the
    // others wait until the build is done. Being const afterwards, the list can be read without a
    // lock, and references to its entries stay valid until static destruction at program exit.
    static const std::vector<Snippet> snippets = buildSnippetRegistry();
    return snippets;
}

std::vector<LiveCodeLibrary::Snippet> LiveCodeLibrary::buildSnippetRegistry()
{
    std::vector<Snippet> s;
    // 96 is the number of add calls below, so the vector allocates once. It is a capacity and not
    // a limit: further entries would still be stored, at the cost of a reallocation.
    s.reserve (96);
    // Takes the category first so that the calls below read as grouped blocks, while Snippet
    // declares the name first. The category is spelled out again in every call, so entries of one
    // group must use exactly the same text.
    const auto add = [&s] (const char* category, const char* name, const char* code, const char* description)
    {
        // Aggregate initialisation goes by position, and all four fields are strings. Reordering
        // the fields of Snippet without changing this line would still compile but put the texts
        // in the wrong fields.
        s.push_back ({ name, category, code, description });
    };

    add ("Melodies", "C Major Scale", "c4 d4 e4 f4 g4 a4 b4 c5", "Ascending C major scale");
    add ("Melodies", "C Minor Arpeggio", "c4 eb4 g4 c5 g4 eb4", "C minor triad up and back down");
    add ("Melodies", "C Major Arpeggio", "c4 e4 g4 c5 g4 e4", "C major triad up and back down");
    add ("Melodies", "Pentatonic Run", "c4 d4 e4 g4 a4 c5 a4 g4", "Major pentatonic run up and back");
    add ("Melodies", "Minor Thirds", "c4 eb4 gb4 a4 c5 a4 gb4 eb4", "Stacked minor thirds  -  diminished colour");
    add ("Melodies", "Octave Bounce", "c3 c4 c3 c4 g3 g4 g3 g4", "Notes leaping between two octaves");
    add ("Melodies", "Chromatic Climb", "c4 c#4 d4 d#4 e4 f4 f#4 g4", "Half-step climb from C to G");

    add ("Rhythms", "Four on the Floor", "c2 c2 c2 c2", "Steady kick on every beat");
    add ("Rhythms", "Offbeat", "~ c4 ~ c4 ~ c4 ~ c4", "Hits on the off-beats only");
    add ("Rhythms", "Tresillo", "[c4 ~ ~] [c4 ~ ~] [c4 ~]", "3+3+2 Latin rhythm");
    // Counted in sixteenths, the hits fall at 0, 3, 6, 9 and 12, which leaves a gap of four before
    // the next bar starts again at 0.
    add ("Rhythms", "Dotted Eighth", "[c4 ~ ~ c4] [~ ~ c4 ~] [~ c4 ~ ~] [c4 ~  ~]", "Hits every three sixteenths across the bar");
    add ("Rhythms", "Rest Pattern", "c4 ~ c4 c4 ~ ~ c4 ~", "Syncopated hits carved out by rests");
    add ("Rhythms", "Triplet Feel", "[c4 e4 g4] [c4 e4 g4] [c4 e4 g4] [c4 e4 g4]", "Three notes to every beat");

    add ("Subdivisions", "Simple Subdivision", "c4 [e4 g4] c5 [g4 e4]", "Subdivided passing tones");
    add ("Subdivisions", "Dense Run", "[c4 d4 e4 f4 g4 a4 b4 c5 b4 a4 g4 f4 e4 d4 c4 d4]", "Sixteen quick notes up and down");
    // Each top-level step gets an equal quarter of the cycle however many notes its brackets hold,
    // so these four steps carry 1 + 2 + 3 + 4 = 10 notes.
    add ("Subdivisions", "Mixed Density", "c4 [e4 g4] [c5 b4 a4] [g4 f4 e4 d4]", "One, two, three, then four notes per beat");
    add ("Subdivisions", "Nested Groove", "c3 [e3 [g3 c4]] c3 [[g3 e3] c3]", "Groups inside groups for a rolling groove");
    add ("Subdivisions", "Burst", "c4 ~ ~ [c4 c4 c4 c4]", "Space, then a quick burst of notes");
    add ("Subdivisions", "Gallop", "[c3 ~ c3 c3] [c3 ~ c3 c3] [c3 ~ c3 c3] [c3 ~ c3 c3]", "Eighth and two sixteenths  -  galloping figure");

    add ("Slow", "Half-Speed Melody", "[c4 e4 g4 c5]/2", "4-note pattern stretched over 2 cycles");
    // Eight notes over four cycles make two per cycle; the next entry has four notes over the same
    // span, hence one per cycle.
    add ("Slow", "Slow Chord Tones", "[c4 e4 g4 b4 d5 b4 g4 e4]/4", "Chord tones spread over 4 cycles");
    add ("Slow", "Slow Bass", "[c2 g2 a2 f2]/4", "One bass note per cycle, four cycles long");

    add ("Repetition", "Repeated Root", "c3*4 g3*4", "Root and fifth, four times each");
    add ("Repetition", "Tremolo", "c4*8", "Fast repeated note (8 per beat)");
    add ("Repetition", "Double Tap", "c4*2 ~ e4*2 ~", "Pairs of quick repeated notes");
    add ("Repetition", "Motor Rhythm", "[c3 c3 g3 c3]*2 [c3 c3 a3 c3]*2", "Driving repeated-note ostinato");

    add ("Basslines", "Walking Bass", "c2 e2 g2 a2 bb2 a2 g2 e2", "Stepwise walking line");
    add ("Basslines", "Funky Octave", "c2 c3 [c2 c2] c3", "Octave-jumping funk bass");
    add ("Basslines", "Root-Fifth", "c2 g2 c2 g2", "Alternating root and fifth");
    add ("Basslines", "Synth Bass", "[c2 c2 c3 c2] [eb2 c2 g2 bb2]", "Busy sixteenth-note synth bass");
    add ("Basslines", "Reggae Bass", "~ [c2 ~] [~ g2] c2", "Laid-back bass that skips the downbeat");

    add ("Chords", "Whole Notes", "c4", "Single sustained note (pair with chord generator transformer)");
    add ("Chords", "Half Notes", "c4 g4", "Two sustained notes per cycle (pair with chord generator transformer)");
    add ("Chords", "Power Stab", "[c3,g3,c4] ~ ~ [c3,g3,c4]", "Short power-chord stabs");

    // After four cycles the first copy has played four times and the second five, so both start
    // together again.
    add ("Experimental", "Phase Pattern", "[[c4 d4 g4 a4], [c4 d4 g4 a4]*5/4]", "Two copies of a figure, the second five times in four cycles  -  drifting against the first");
    add ("Experimental", "Pointillist", "c4 ~ ~ f#5 ~ g2 ~ ~ ~ eb6 ~ a3 ~ ~ d5 ~", "Scattered notes across distant registers");
    add ("Experimental", "Minimalist Pulse", "c4*4 [c4 e4]*2 c4*4 [c4 g4]*2", "Repeating pulse with subtle variation");
    add ("Experimental", "Sparse", "c4 ~ ~ ~ ~ ~ g4 ~", "Two lonely notes in a wide space");

    add ("Alternation", "Two-Note Alt", "c4 <e4 g4> c5 <g4 e4>", "Alternates between two passing tones each cycle");
    add ("Alternation", "Chord Cycle", "<[c4,e4,g4] [a3,c4,e4] [f3,a3,c4] [g3,b3,d4]>", "One chord per cycle: I-vi-IV-V");
    // The melody's two slots hold three and two choices, so the combination repeats after six
    // cycles, while the bass is the same in each.
    add ("Alternation", "Bass + Alt Melody", "[[c2 ~ g2 ~], [<e4 g4 a4> <g4 c5>]]", "Steady bass under a melody that changes each cycle");
    // The lists have 3, 2 and 4 choices and advance together once per cycle, so the whole line
    // repeats after 12 cycles.
    add ("Alternation", "Scale Explorer", "c4 <d4 e4 f4> <g4 a4> <b4 c5 d5 e5>", "Each step walks a different path up the scale");

    add ("Stacks", "C Major Chord", "[c4,e4,g4]", "C major triad");
    add ("Stacks", "Chord Progression", "[c4,e4,g4] [f4,a4,c5] [g4,b4,d5] [c4,e4,g4]", "I-IV-V-I in C major");
    add ("Stacks", "Arpeggiated + Stacked", "[[c3,g3], [c4 e4 g4 c5]]", "Held fifth under a running arpeggio");
    add ("Stacks", "Power Chords", "[c3,g3] [eb3,bb3] [f3,c4] [g3,d4]", "Root-fifth power chords");

    // The first number is the hits and the second the steps: 3 in 8 gives hits on steps 0, 3 and
    // 6. A third number, as in the entries below, rotates the result.
    add ("Euclidean", "Euclidean 3,8", "c4(3,8)", "3 hits spread over 8 steps  -  the tresillo");
    add ("Euclidean", "Euclidean 5,8", "c4(5,8)", "5 hits spread over 8 steps  -  the cinquillo");
    add ("Euclidean", "Euclidean 7,12", "c4(7,12)", "7 hits over 12 steps  -  West African bell pattern");
    add ("Euclidean", "Euclidean Melody", "[c4(3,8), e4(5,8,2), g4(2,8,4)]", "Three Euclidean lines on chord tones");
    add ("Euclidean", "Rotated Euclidean", "c4(3,8,2)", "3 in 8 rotated by 2  -  shifted accent pattern");
    add ("Euclidean", "Polyrhythmic Euclidean", "[c2(3,8), e4(5,12), g4(7,16)]", "3, 5 and 7 hit patterns layered");

    // Listing the rest twice thins a step further: c4|~ has one note against one rest, e4|~|~ one
    // note against two.
    add ("Probability", "Sparse Random", "c4|~ e4|~|~ g4|~ c5|~|~ g4|~ e4|~|~ c4|~ g3|~|~", "Chord tones thinned out by chance, new gaps every cycle");
    add ("Probability", "Ghost Notes", "c4 [c4:0.3|~|c4:0.3 c4:0.3|~|~] c4 [c4:0.3|~|~ c4]", "Soft notes that come and go between the accents");
    add ("Probability", "Random Pick", "c4|e4|g4 c4|e4|g4 c4|e4|g4 c4|e4|g4", "Random chord-tone pick on each beat");
    add ("Probability", "Probabilistic Hats", "[c5 c5|~|c5:0.3]*4", "Hi-hat eighths whose off-beats sound, drop out or turn to ghosts by chance");

    add ("Dynamics", "Accent Pattern", "c4:1 c4:0.4 c4:0.6 c4:0.4", "Strong-weak accents on a repeated note");
    add ("Dynamics", "Crescendo", "c4:0.2 c4:0.3 c4:0.4 c4:0.5 c4:0.6 c4:0.7 c4:0.85 c4:1", "Rising loudness across the cycle");
    // A tilde joined to a note sets its length, while one standing alone is a rest, so a space
    // before it would change the pattern.
    add ("Dynamics", "Staccato Arp", "c4~0.15 e4~0.15 g4~0.15 c5~0.15", "Short staccato arpeggio");
    add ("Dynamics", "Legato vs Staccato", "c4~1 e4~1 g4~0.15 c5~0.15", "Two tied notes, then two clipped ones");
    add ("Dynamics", "Soft Chords", "[c4:0.4,e4:0.4,g4:0.4] [a3:0.4,c4:0.4,e4:0.4]", "Quiet sustained chords");

    // The number after @ is a weight. Here the weights add up to 2 + 1 + 1 = 4, so c4 lasts half
    // the cycle and the others a quarter each.
    add ("Elongation", "Half Note + Quarters", "c4@2 e4 g4", "One long note, then two short ones");
    add ("Elongation", "Dotted Rhythm", "c4@3 e4 g4@3 c5", "Long-short swing feel via weighted durations");
    add ("Elongation", "Pedal Tone", "c3@6 g3 e3", "Long held bass note with two short pickups");

    add ("Transforms", "Reverse Arp", "rev [c4 e4 g4 c5]", "Arpeggio played backwards");
    add ("Transforms", "Double Time", "fast 2 [c4 e4 g4 e4]", "Pattern played twice per cycle");
    add ("Transforms", "Half Time", "slow 2 [c4 e4 g4 c5 g4 e4 c4 g3]", "Pattern stretched over two cycles");
    add ("Transforms", "Canon", "off 0.25 [c4 e4 g4 e4]", "The line answers itself a quarter cycle later");
    // The alternation switches between 4 x 2 = 8 and 4 x 3 = 12 notes per cycle before the
    // dropouts are applied.
    add ("Transforms", "Degraded", "degrade <[c4 e4 g4 c5]*2 [c4 e4 g4 c5]*3>", "Notes drop out by chance over a grid that changes each cycle");
    // The pattern argument is itself quoted inside the snippet, so its quotes must stay escaped in
    // the C++ literal.
    add ("Transforms", "Every 4th Rev", "every 4 (rev) \"c4 e4 g4 b4\"", "Reverses direction every 4th cycle");
    add ("Transforms", "Every 2nd Fast", "every 2 (fast 2) \"c4 e4 g4 c5\"", "Doubles speed every other cycle");

    add ("Continuous", "Sine Wave", "sine", "Smooth sine modulation  -  best as Pattern mod source");
    add ("Continuous", "Fast Saw", "fast 4 saw", "Sawtooth at 4x speed");
    add ("Continuous", "Stacked Waves", "[sine, fast 2 tri]", "Sine and double-speed triangle layered  -  best as Pattern mod source");
    add ("Continuous", "Square Pulse", "fast 2 square", "On-off gate twice per cycle  -  best as Pattern mod source");
    add ("Continuous", "Perlin Drift", "slow 4 perlin", "Slowly wandering smooth noise  -  best as Pattern mod source");

    // Four steps are taken per cycle from three notes: c4 e4 g4 c4, then e4 g4 c4 e4, then g4 c4
    // e4 g4, after which it starts over.
    add ("Polymetric", "3 over 4", "{c4 e4 g4}%4", "3-note pattern cycling over 4 beats");
    add ("Polymetric", "5 over 8", "{c4 d4 e4 g4 a4}%8", "5-note pattern cycling over 8 steps");
    add ("Polymetric", "Poly Bass", "{c2 eb2 g2}%8", "3-note bass line cycling over 8 steps");
    // The first layer comes round after three cycles and the second after two, so they line up
    // again every six.
    add ("Polymetric", "Cross Rhythm", "[{c4 e4 g4}%4, {c2 g2}%3]", "Two polymeters pulling against each other");

    add ("Conditionals", "Sometimes Reverse", "\"c4 d4 e4 g4\" | rev \"c4 d4 e4 g4\"", "Forwards or reversed, picked by chance each cycle");
    // The plain pattern is listed twice among the three alternatives, which keeps the fast version
    // the rarer one.
    add ("Conditionals", "Sometimes Fast", "\"c4 e4 g4 c5\" | fast 2 \"c4 e4 g4 c5\" | \"c4 e4 g4 c5\"", "Now and then doubles speed for a cycle, by chance");
    // The cycle number modulo 8 is compared with 4: cycles 0 to 3 play as written, 4 to 7 at
    // double speed.
    add ("Conditionals", "Build Every 8", "whenmod 8 4 (fast 2) \"c4 e4 g4 c5\"", "Normal for 4 cycles, then fast for 4  -  builds tension");
    // The ones sit on steps 0, 2, 3, 5 and 7, so of the eight melody notes c4, g4, c5, e4 and g3
    // are heard.
    add ("Conditionals", "Structural Mask", "struct \"1 0 1 1 0 1 0 1\" \"c4 e4 g4 c5 g4 e4 c4 g3\"", "Rhythm mask applied to a melody");
    add ("Conditionals", "Sparse Mask", "struct \"1 0 0 1 0 0 1 0\" \"c4*8\"", "Sparse rhythm carved out of a steady pulse");

    add ("Slices", "Sequential Slices", "0 1 2 3 4 5 6 7", "Play slices 0-7 in order (use Slices mode)");
    add ("Slices", "Shuffled Slices", "0 5 2 7 4 1 6 3", "Slices in a shuffled order (use Slices mode)");
    add ("Slices", "Chopped Loop", "0 0 [3 4] 0 ~ [7 6] 0 2", "Stuttered chops with rests and subdivisions");
    add ("Slices", "Glitch Slices", "[0 0 0 0] 3 [7 7] 5*4", "Stuttering glitch repeats (use Slices mode)");
    add ("Slices", "Slice Euclidean", "[0(3,8), 4(2,8,4)]", "Euclidean hits on two slices (use Slices mode)");

    // With the @2 the weights add up to 6, so the a4/b4 step fills a third of the cycle and the
    // other four a sixth each.
    add ("Combined", "Full Toolkit", "c4 [e4 g4]*2 <a4 b4>@2 c5?0.7 {c4 e4 g4}%4", "Subdivision, repeats, alternation, elongation, chance and polymeter");
    add ("Combined", "Evolving Arp", "every 3 (rev) \"<c4 a3> e4 g4 <b4 c5>\"", "Arpeggio that shifts each cycle and turns around every third");
    add ("Combined", "Generative Bass", "c3@2 <g3|e3|eb3> [c3 c3]?0.5 <f3 g3>", "Elongation + random pick + probability + alternation");
    add ("Combined", "Phasing Canon", "[[c4 e4 g4 b4], off 0.125 [c4 e4 g4 b4]*5/4]", "A canon whose answer plays five in four cycles and drifts out of step");
    add ("Combined", "Polymetric Degrade", "degrade {c4 e4|~ g4 b4|~ d5}%8", "5-over-8 polymeter with random dropouts that change each cycle");
    // Three voices move in step, giving c4 e4 g4 and then a3 c4 e4. All three masks must stay
    // identical, or the chords would break up into single voices.
    add ("Combined", "Masked Chord Cycle",
         "[struct \"1 0 1 1\" \"<c4 a3>*4\", struct \"1 0 1 1\" \"<e4 c4>*4\", struct \"1 0 1 1\" \"<g4 e4>*4\"]",
         "Chord cycle cut into a rhythm by a mask");

    return s;
}
} // namespace zarpo
