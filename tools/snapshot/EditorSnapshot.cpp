// glimra-snapshot OUT.png [SCALE]: draws the plug-in window as a host opens
// it, with the "Air" preset chosen and music-like levels on the meters.

#include "PluginEditor.h"

#include <iostream>

int main (int argc, char* argv[])
{
    // Usage errors exit with 2; a write failure exits with 1.
    if (argc < 2)
    {
        std::cerr << "usage: glimra-snapshot OUT.png [SCALE]" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // The scale is clamped to 0.5–4, and text `atof` cannot parse gives 0, which becomes 0.5.
    const auto scale = argc > 2 ? juce::jlimit (0.5f, 4.0f, (float) std::atof (argv[2])) : 1.0f;

    GlimraProcessor processor;
    processor.setCurrentProgram (0);
    processor.levels.input = 0.35f;
    processor.levels.output = 0.42f;

    std::unique_ptr<GlimraEditor> editor (static_cast<GlimraEditor*> (processor.createEditor()));
    // No message loop runs here, so each meter's timer callback is called once directly before
    // drawing.
    editor->getInputMeter().timerCallback();
    editor->getOutputMeter().timerCallback();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The old file is removed first because `FileOutputStream` appends to an existing file.
    file.deleteFile();

    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "glimra-snapshot: error: cannot write " << file.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
    return 0;
}
