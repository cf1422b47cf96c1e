// The sound family: a small synthesiser of noise bursts, thumps, blips and seamless loops. Every
// sound is mono 16-bit PCM at 22050 Hz in a WAV file of a "fmt " and a "data" chunk only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "AssetFamilies.h"
#include "AssetNames.h"
#include "AssetRandom.h"

namespace quarrytide {

namespace {
constexpr int sampleRate = 22050;
constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;

using Samples = std::vector<float>;

// Part frames are cut off, not rounded: 0.25 s is 5512.5 frames and gives 5512.
int frames(float seconds) { return static_cast<int>(seconds * sampleRate); }

// Shifting takes the low byte first whatever the host's byte order: 0x1234 in two bytes becomes
// 0x34, 0x12.
void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int index = 0; index < bytes; ++index)
        out.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

std::vector<uint8_t> encodeWav(const Samples& samples)
{
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataSize);
    const auto tag = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, so the 44 header bytes count as 36
    // here.
    appendLittleEndian(out, 36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    appendLittleEndian(out, 16, 4);
    appendLittleEndian(out, 1, 2); // PCM
    appendLittleEndian(out, 1, 2); // mono
    appendLittleEndian(out, sampleRate, 4);
    // Bytes per second, then bytes per frame, then bits per sample; these three must change
    // together with the sample format.
    appendLittleEndian(out, sampleRate * 2, 4);
    appendLittleEndian(out, 2, 2);
    appendLittleEndian(out, 16, 2);
    tag("data");
    appendLittleEndian(out, dataSize, 4);
    for (float sample : samples) {
        // Clamping comes before the scaling so that the narrowing cast cannot overflow: 1 becomes
        // 32767 and -1 becomes -32767. Louder input is flattened, which is why generateSounds
        // normalises first.
        const auto value = static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        appendLittleEndian(out, static_cast<uint16_t>(value), 2);
    }
    return out;
}

// A one-pole low-pass run in place; cutoff in Hz.
void lowPass(Samples& samples, float cutoff)
{
    // The share of the gap to the input that is closed per sample. It lies between 0 and 1 for a
    // positive cutoff, so the filter cannot run away; 900 Hz gives about 0.23.
    const float coefficient = 1.0f - std::exp(-twoPi * cutoff / sampleRate);
    float state = 0.0f;
    for (float& sample : samples) {
        state += coefficient * (sample - state);
        sample = state;
    }
}

// The input minus its low-passed self: keeps what lies above the cutoff.
void highPass(Samples& samples, float cutoff)
{
    // lowPass overwrites its argument, so it works on a copy and the input is still there to
    // subtract from.
    Samples low = samples;
    lowPass(low, cutoff);
    for (size_t index = 0; index < samples.size(); ++index)
        samples[index] -= low[index];
}

// The generator is taken by reference and moves on with each sample, so adding or reordering noise
// calls within a sound changes what follows. The count must not be negative.
Samples noise(AssetRandom& random, int count)
{
    Samples samples(static_cast<size_t>(count));
    for (float& sample : samples)
        sample = random.signedUnit();
    return samples;
}

// Scales the peak to `level`, so every sound has a known loudness.
void normalise(Samples& samples, float level)
{
    float peak = 0.0f;
    for (float sample : samples)
        peak = std::max(peak, std::abs(sample));
    // Silent or empty input has no peak to divide by and is left as it is.
    if (peak <= 0.0f)
        return;
    for (float& sample : samples)
        sample *= level / peak;
}

// A sharp attack and an exponential decay with the given time constant.
void envelope(Samples& samples, float attackSeconds, float decaySeconds)
{
    // At least one frame, so a zero attack does not divide by zero. The first sample is multiplied
    // by 0 in either case, which starts the sound without a click.
    const float attack = std::max(1.0f, attackSeconds * sampleRate);
    for (size_t index = 0; index < samples.size(); ++index) {
        const float time = static_cast<float>(index);
        const float rise = std::min(1.0f, time / attack);
        samples[index] *= rise * std::exp(-time / (decaySeconds * sampleRate));
    }
}

// A noise burst through a band of the spectrum: steps, digging, breaking.
Samples burst(AssetRandom& random, float seconds, float lowCut, float highCut, float decay)
{
    // The low-pass takes away what lies above highCut and the high-pass what lies below lowCut, so
    // lowCut must be the smaller. The envelope comes last because the filters would smear its
    // sharp attack.
    Samples samples = noise(random, frames(seconds));
    lowPass(samples, highCut);
    highPass(samples, lowCut);
    envelope(samples, 0.002f, decay);
    return samples;
}

// Adds a tone on top of what the samples hold, gliding in a straight line from the first frequency
// to the second over the rest of the buffer. A start at or past the end adds nothing.
void addTone(Samples& samples, int start, float frequency, float endFrequency, float level, float decay)
{
    float phase = 0.0f;
    const int count = static_cast<int>(samples.size()) - start;
    for (int index = 0; index < count; ++index) {
        const float progress = static_cast<float>(index) / static_cast<float>(count);
        const float current = frequency + (endFrequency - frequency) * progress;
        // Phase is summed step by step because the frequency changes; multiplying the current
        // frequency by the elapsed time would bend the glide.
        phase += twoPi * current / sampleRate;
        const float amplitude = level * std::exp(-static_cast<float>(index) / (decay * sampleRate));
        samples[static_cast<size_t>(start + index)] += amplitude * std::sin(phase);
    }
}

// Adds without clipping, so sums may pass 1 until normalise runs. A source that reaches past the
// end of the target is cut off there, and start must not be negative.
void mixInto(Samples& target, const Samples& source, int start, float gain)
{
    for (size_t index = 0; index < source.size() && start + index < target.size(); ++index)
        target[start + index] += source[index] * gain;
}

// A thump: a falling low tone under a short burst, for placing blocks and knocks.
Samples thump(AssetRandom& random, float baseFrequency, float noiseCut)
{
    Samples samples = burst(random, 0.25f, 60.0f, noiseCut, 0.03f);
    // Only the burst is turned down, since the tone is added afterwards at full level. That tone
    // drops an octave over the sound.
    for (float& sample : samples)
        sample *= 0.6f;
    addTone(samples, 0, baseFrequency, baseFrequency * 0.5f, 1.0f, 0.05f);
    return samples;
}

// A short UI blip of one or two tones.
Samples blip(float frequency, float secondFrequency, float seconds)
{
    Samples samples(static_cast<size_t>(frames(seconds)), 0.0f);
    addTone(samples, 0, frequency, frequency, 1.0f, seconds / 3.0f);
    if (secondFrequency > 0.0f)
        addTone(samples, frames(seconds) / 2, secondFrequency, secondFrequency, 0.8f, seconds / 4.0f);
    // With a decay of 10 s, far longer than a blip, this in effect only adds the 3 ms attack; the
    // fading comes from the tones' own decay.
    envelope(samples, 0.003f, 10.0f);
    return samples;
}

// A machine loop that repeats without a click: tones with a whole number of cycles in the loop,
// and filtered noise whose end is cross-faded into its start.
Samples machineLoop(AssetRandom& random, float seconds, const std::vector<float>& partials, float noiseLevel,
    float noiseCut, float wobble)
{
    const int length = frames(seconds);
    // The noise is made a quarter longer than the loop, and that surplus is what the start is
    // blended from.
    const int fade = length / 4;
    Samples texture = noise(random, length + fade);
    lowPass(texture, noiseCut);
    lowPass(texture, noiseCut);
    Samples samples(static_cast<size_t>(length), 0.0f);
    for (int index = 0; index < length; ++index) {
        float value = texture[static_cast<size_t>(index)];
        if (index < fade) {
            const float weight = static_cast<float>(index) / static_cast<float>(fade);
            // At index 0 the weight is 0, so the loop opens with texture[length], the very sample
            // that follows its last one, texture[length - 1]. By the end of the fade the plain
            // texture has taken over.
            value = value * weight + texture[static_cast<size_t>(length + index)] * (1.0f - weight);
        }
        samples[static_cast<size_t>(index)] = value * noiseLevel;
    }
    for (size_t partial = 0; partial < partials.size(); ++partial) {
        // Round each frequency to whole cycles over the loop so the wave meets its own start.
        const float cycles = std::round(partials[partial] * seconds);
        // Partials get 1, 1/2, 1/3 and so on, so their order in the list sets their loudness. An
        // empty list, as for fire, leaves noise alone.
        const float amplitude = 1.0f / static_cast<float>(partial + 1);
        for (int index = 0; index < length; ++index) {
            const float time = static_cast<float>(index) / static_cast<float>(length);
            // The wobble makes two whole swings per loop, so it also meets its own start. A wobble
            // of 0.3 moves the level between 0.7 and 1.3.
            const float modulation = 1.0f + wobble * std::sin(twoPi * 2.0f * time);
            samples[static_cast<size_t>(index)] += amplitude * modulation * std::sin(twoPi * cycles * time);
        }
    }
    return samples;
}

// A few bursts one after another, for grinding and repeated strikes.
Samples strikes(AssetRandom& random, int count, float spacing, float lowCut, float highCut, float ringFrequency)
{
    // The extra 0.2 s leaves room for the last 0.15 s hit to ring out: two strikes 0.18 s apart
    // get 0.56 s.
    Samples samples(static_cast<size_t>(frames(spacing * static_cast<float>(count) + 0.2f)), 0.0f);
    for (int strike = 0; strike < count; ++strike) {
        const int start = frames(spacing * static_cast<float>(strike) + random.unit() * 0.01f);
        Samples hit = burst(random, 0.15f, lowCut, highCut, 0.025f);
        if (ringFrequency > 0.0f)
            addTone(hit, 0, ringFrequency, ringFrequency, 0.5f, 0.04f);
        // Each strike is weaker by 0.2: 1, 0.8, 0.6. The gain reaches 0 at the sixth, so this
        // suits counts of up to five.
        mixInto(samples, hit, start, 1.0f - 0.2f * static_cast<float>(strike));
    }
    return samples;
}

// Bubbles: short rising tones at random moments, for fluids going in and out.
Samples bubbles(AssetRandom& random, float baseFrequency, float direction)
{
    Samples samples(static_cast<size_t>(frames(0.5f)), 0.0f);
    for (int bubble = 0; bubble < 7; ++bubble) {
        const int start = frames(random.unit() * 0.4f);
        Samples one(static_cast<size_t>(frames(0.08f)), 0.0f);
        const float frequency = baseFrequency * (0.8f + 0.6f * random.unit());
        // A direction of 1 raises the tone to 1.6 times its start and -1 lowers it to 0.4 times:
        // 500 Hz ends at 800 or 200.
        addTone(one, 0, frequency, frequency * (1.0f + 0.6f * direction), 1.0f, 0.02f);
        mixInto(samples, one, start, 0.7f);
    }
    return samples;
}

Samples rumble(AssetRandom& random)
{
    Samples samples = noise(random, frames(2.0f));
    lowPass(samples, 300.0f);
    lowPass(samples, 300.0f);
    envelope(samples, 0.005f, 0.5f);
    Samples crack = burst(random, 0.4f, 800.0f, 6000.0f, 0.05f);
    // Two low-pass runs leave the noise quiet, so the crack and the low tone go in at small gains
    // to stay in proportion; normalise lifts the whole later.
    mixInto(samples, crack, 0, 0.05f);
    addTone(samples, 0, 55.0f, 30.0f, 0.04f, 0.6f);
    return samples;
}

bool contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// The surface a footstep, landing, placing or breaking sound belongs to, as a band of noise.
struct Surface {
    // Both cuts are in Hz and go to burst as the edges of its band.
    float lowCut;
    float highCut;
    // Frequency of an added tone in Hz; 0 means the surface does not ring.
    float ring;
};

// The first match wins, and a name that matches nothing counts as stone. Leaving out the first
// letter lets one test find a word in either case, such as "Wood" and "wood".
Surface surfaceOf(std::string_view name)
{
    if (contains(name, "rass") || contains(name, "leaves"))
        return { 300.0f, 3500.0f, 0.0f };
    if (contains(name, "ust") || contains(name, "dirt"))
        return { 150.0f, 1800.0f, 0.0f };
    if (contains(name, "ood") || contains(name, "log"))
        return { 80.0f, 1200.0f, 220.0f };
    if (contains(name, "etal"))
        return { 400.0f, 5000.0f, 880.0f };
    if (contains(name, "lass"))
        return { 1200.0f, 8000.0f, 2300.0f };
    return { 200.0f, 2500.0f, 0.0f }; // stone
}

Samples footstep(AssetRandom& random, std::string_view name, float seconds)
{
    const Surface surface = surfaceOf(name);
    // The decay is a quarter of the length, so the burst has faded to about 2 percent by its end
    // and stops without a click.
    Samples samples = burst(random, seconds, surface.lowCut, surface.highCut, seconds / 4.0f);
    if (surface.ring > 0.0f)
        addTone(samples, 0, surface.ring, surface.ring * 0.97f, 0.3f, 0.03f);
    return samples;
}

Samples synthesise(const std::string& name)
{
    // A new generator from the name for each sound, so adding or reordering other sounds leaves
    // this one unchanged. The tests below run from exact names to prefixes and parts of names, and
    // the first match returns.
    AssetRandom random(name);
    // Loops of machines and fire.
    if (name == "fire")
        return machineLoop(random, 2.0f, {}, 1.0f, 900.0f, 0.0f);
    if (name == "macerator")
        return machineLoop(random, 1.0f, { 110.0f, 220.0f, 330.0f }, 0.8f, 2500.0f, 0.3f);
    if (name == "combustion")
        return machineLoop(random, 1.0f, { 40.0f, 80.0f }, 1.5f, 400.0f, 0.5f);
    if (name == "chemicalReactor")
        return machineLoop(random, 2.0f, { 150.0f, 225.0f }, 0.6f, 1500.0f, 0.2f);
    if (name == "motor")
        return machineLoop(random, 1.0f, { 180.0f, 360.0f, 540.0f, 720.0f }, 0.2f, 1200.0f, 0.1f);
    if (name == "uraniumRefinery")
        return machineLoop(random, 2.0f, { 90.0f, 135.0f, 270.0f }, 0.5f, 700.0f, 0.2f);
    // The 60 and 61 Hz partials drift in and out of step once a second, a slow throb that fits
    // twice into the 2 s loop.
    if (name == "nuclearReactor")
        return machineLoop(random, 2.0f, { 60.0f, 120.0f, 61.0f }, 0.4f, 300.0f, 0.1f);
    if (name == "meltdown")
        return machineLoop(random, 1.0f, { 440.0f, 660.0f, 50.0f }, 1.2f, 600.0f, 0.9f);
    if (name == "construct")
        return machineLoop(random, 1.0f, { 200.0f, 300.0f }, 1.0f, 3000.0f, 0.6f);
    if (name == "drill")
        return machineLoop(random, 0.5f, { 300.0f, 600.0f, 900.0f }, 0.5f, 4000.0f, 0.4f);
    if (name == "explosion")
        return rumble(random);
    // Digging: repeated strikes.
    if (name == "pickaxe")
        return strikes(random, 2, 0.18f, 500.0f, 6000.0f, 1500.0f);
    if (name == "chisel")
        return strikes(random, 3, 0.1f, 1500.0f, 9000.0f, 3000.0f);
    if (name == "axe")
        return strikes(random, 2, 0.2f, 100.0f, 1500.0f, 240.0f);
    if (name == "dirtDigging")
        return strikes(random, 2, 0.15f, 100.0f, 1500.0f, 0.0f);
    if (name == "leavesDigging")
        return strikes(random, 3, 0.09f, 800.0f, 6000.0f, 0.0f);
    // The UI.
    if (name == "buttonClick")
        return blip(1200.0f, 0.0f, 0.05f);
    if (name == "itemClick")
        return blip(800.0f, 0.0f, 0.04f);
    if (name == "select")
        return blip(900.0f, 1350.0f, 0.09f);
    if (name == "switchFlip")
        return blip(600.0f, 400.0f, 0.07f);
    if (name == "collect")
        return blip(700.0f, 1050.0f, 0.12f);
    if (name == "pageFlip")
        return burst(random, 0.15f, 1500.0f, 7000.0f, 0.04f);
    if (name == "crateItemDrop")
        return thump(random, 300.0f, 2500.0f);
    if (name == "paint")
        return burst(random, 0.3f, 2000.0f, 9000.0f, 0.1f);
    if (name == "incinerate")
        return burst(random, 0.6f, 300.0f, 3000.0f, 0.2f);
    if (name == "chemicalReactorOverheated")
        return blip(880.0f, 660.0f, 0.5f);
    if (name == "waterIn" || name == "oilIn")
        return bubbles(random, name == "waterIn" ? 500.0f : 250.0f, 1.0f);
    if (name == "waterOut" || name == "oilOut")
        return bubbles(random, name == "waterOut" ? 700.0f : 350.0f, -1.0f);
    // Placing and knocks.
    if (name.starts_with("placing") || name == "woodKnock" || name == "clay") {
        const Surface surface = surfaceOf(name);
        // A ringing surface lends its own pitch and others use 140 Hz: "woodKnock" gets 220 Hz
        // with noise up to 1200 Hz, while "clay" falls to stone and gets 140 and 2500.
        return thump(random, surface.ring > 0.0f ? surface.ring : 140.0f, surface.highCut);
    }
    // Breaking: a longer burst.
    if (contains(name, "reak") || contains(name, "Breaking"))
        return footstep(random, name, 0.45f);
    // Landings are heavier steps.
    if (name.starts_with("fall"))
        return footstep(random, name, 0.3f);
    // Names that no test above picked end here, so a newly listed sound still gets a short step
    // rather than an error.
    return footstep(random, name, 0.16f);
}
} // namespace

void generateSounds(AssetTree& tree)
{
    for (const std::string& name : assetnames::sounds()) {
        Samples samples = synthesise(name);
        // Must come before encoding, because loops and overlapping hits can pass 1 and would be
        // flattened. A peak of 0.7 is stored as about 22937.
        normalise(samples, 0.7f);
        tree.writeBytes("sounds/" + name + ".wav", encodeWav(samples));
    }
}

} // namespace quarrytide
