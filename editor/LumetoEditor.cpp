#include "editor/LumetoEditor.h"

#include "display/Palette.h"
#include "editor/KnobText.h"
#include "plugin/JuceCompat.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/Parameters.h"

#include <LumetoAssets.h>

#if JUCE_LINUX
 #include "editor/accessibility/ScreenReaderLink.h"
#endif

#include <algorithm>
#include <cmath>

namespace
{
    juce::Image loadImage (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    // Toward zero, as the layout's measures are cut to whole pixels.
    int toInt (double x) { return (int) x; }

    // The part of the logo that shows: the pixels with alpha above 40. A logo with
    // no such pixel counts whole.
    juce::Rectangle<int> visibleArea (const juce::Image& image)
    {
        const int width = image.getWidth(), height = image.getHeight();
        int minX = width, minY = height, maxX = -1, maxY = -1;

        if (image.isValid())
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (pixels.getPixelColour (x, y).getAlpha() > 40)
                    {
                        minX = std::min (minX, x);
                        minY = std::min (minY, y);
                        maxX = std::max (maxX, x);
                        maxY = std::max (maxY, y);
                    }
        }

        if (maxX < minX)
            return { 0, 0, width, height };

        return { minX, minY, maxX - minX + 1, maxY - minY + 1 };
    }

    // Sets the caption on its knob again, at the height of this layout's font. The
    // framework moves an attached label only when its knob moves, so a knob that
    // keeps its place under a new font size would keep a caption of the old height.
    void placeCaption (juce::Label& caption, juce::Slider& knob)
    {
        caption.attachToComponent (&knob, false);
    }
}

// The keys work from the first press. When the window the editor sits in gets the
// focus (from the desktop, or from a host for the window it embeds the editor in),
// the framework gives it to that window's top component, which may keep it (the
// Standalone's window does) and has no use for the keys. The editor takes it from
// there, for the control that last had it. It takes only a focus that lands on a
// component around it, so a click elsewhere keeps its focus. The framework tells
// of a focus change later, so a key that comes with the window's focus, before the
// editor has taken it, is caught on the window and handed to the editor first.
class LumetoEditor::WindowFocus final : private juce::FocusChangeListener,
                                        private juce::KeyListener
{
public:
    explicit WindowFocus (LumetoEditor& e) : editor (e)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~WindowFocus() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (auto* top = window.getComponent())
            top->removeKeyListener (this);
    }

    // Follows the editor into whatever window it is now in.
    void follow()
    {
        auto* top = editor.getTopLevelComponent();
        if (top == window.getComponent())
            return;
        if (auto* old = window.getComponent())
            old->removeKeyListener (this);
        window = top != &editor ? top : nullptr;
        if (auto* now = window.getComponent())
            now->addKeyListener (this);
    }

private:
    bool isAroundTheEditor (juce::Component* focused) const
    {
        return focused != nullptr && focused->isParentOf (&editor) && editor.isShowing();
    }

    void globalFocusChanged (juce::Component* focused) override
    {
        if (focused != nullptr && editor.isParentOf (focused))
            editor.lastFocused = focused;
        else if (isAroundTheEditor (focused))
            editor.takeFocusFromWindow();
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (! isAroundTheEditor (juce::Component::getCurrentlyFocusedComponent()))
            return false;
        editor.takeFocusFromWindow();
        // As the framework hands a key on: the focused control, then its parents
        // up to the editor.
        for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr && c != editor.getParentComponent();
             c = c->getParentComponent())
            if (c->keyPressed (key))
                return true;
        return false;
    }

    LumetoEditor& editor;
    juce::Component::SafePointer<juce::Component> window;
};

LumetoEditor::LumetoEditor (LumetoProcessor& owner, juce::AudioProcessorValueTreeState&)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner),
      screenFrameImage (loadImage (LumetoAssets::screen_0_0_png, LumetoAssets::screen_0_0_pngSize)),
      screen (owner)
{
    using namespace lumeto;

    setLookAndFeel (&look);
    setTitle ("Lumeto");
    setDescription ("Lumeto, a stereo phaser");
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    textureImage = loadImage (LumetoAssets::panel_texture_jpg, LumetoAssets::panel_texture_jpgSize);
    logoImage = loadImage (LumetoAssets::logo_png, LumetoAssets::logo_pngSize);
    logoArea = visibleArea (logoImage);

    versionLabel.setText ("1.0.0", juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centredLeft);
    versionLabel.setColour (juce::Label::textColourId, palette::midGrey);
    versionLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (versionLabel);

    onButton.setImages (false, true, true,
                        loadImage (LumetoAssets::power_off_png, LumetoAssets::power_off_pngSize), 1.0f, {},
                        {}, 1.0f, {},
                        loadImage (LumetoAssets::power_on_png, LumetoAssets::power_on_pngSize), 1.0f, {}, 0.0f);
    addAndMakeVisible (onButton);
    onButton.setClickingTogglesState (true);
    onButton.setTitle ("On");
    onButton.setParameter (processorRef.apvts.getParameter (ParamIDs::on));
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.apvts, ParamIDs::on, onButton);

    for (int k = 0; k < 4; ++k)
    {
        auto& button = modelButtons[(size_t) k];
        button.setButtonText (modelNames[k]);
        button.setTitle ("Model " + modelNames[k]);
        button.getProperties().set ("wideButton", true);
        button.onClick = [this, k] { selectModel (k); };
        addAndMakeVisible (button);
    }

    setupKnob (speedKnob, " Hz");
    setupKnobLabel (speedLabel, "SPEED", speedKnob);
    setupKnob (depthKnob, " %");
    setupKnobLabel (depthLabel, "DEPTH", depthKnob);
    setupKnob (colorKnob, " %");
    setupKnobLabel (colorLabel, "COLOR", colorKnob);
    setupKnob (spreadKnob, " %");
    setupKnobLabel (spreadLabel, "SPREAD", spreadKnob);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    speedAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, ParamIDs::speed, speedKnob);
    depthAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, ParamIDs::depth, depthKnob);
    colorAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, ParamIDs::color, colorKnob);
    spreadAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, ParamIDs::spread, spreadKnob);

    for (auto* knob : { &depthKnob, &colorKnob, &spreadKnob })
    {
        knob->textFromValueFunction = knobPercentText;
        knob->valueFromTextFunction = knobPercentValue;
        knob->updateText();
    }

    const std::pair<Knob*, const char*> knobs[] = { { &speedKnob, ParamIDs::speed }, { &depthKnob, ParamIDs::depth },
                                                     { &colorKnob, ParamIDs::color }, { &spreadKnob, ParamIDs::spread } };
    for (const auto& [knob, id] : knobs)
    {
        knob->setParameter (processorRef.apvts.getParameter (id));
        knob->setTitle (juce::String (id));
    }

    syncButton.setUnseen (true);
    syncButton.setClickingTogglesState (true);
    syncButton.setTitle ("Sync");
    syncButton.setInterceptsMouseClicks (false, false);
    syncButton.setParameter (processorRef.apvts.getParameter (ParamIDs::sync));
    syncButton.onClick = [this] { updateSpeedForSync(); };
    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.apvts, ParamIDs::sync, syncButton);
    addAndMakeVisible (syncButton);

    // The decorative parts say what they are, or nothing.
    screen.setTitle ("Phase screen");
    screen.setDescription ("The running model's stages light up with the level as the sweep turns.");
    for (auto* caption : { &speedLabel, &depthLabel, &colorLabel, &spreadLabel })
        caption->setAccessible (false); // each knob says its own name

    for (auto* control : controlsInOrder())
        control->setWantsKeyboardFocus (true);

    // Every press in the window, on a control or not: the focus ring is for keys.
    addMouseListener (this, true);
    onButton.onKeyUsed = syncButton.onKeyUsed = [this] { showRing(); };
    for (auto& button : modelButtons)
        button.onKeyUsed = [this] { showRing(); };
    for (auto* knob : { &speedKnob, &depthKnob, &colorKnob, &spreadKnob })
        knob->onKeyUsed = [this] { showRing(); };
    windowFocus = std::make_unique<WindowFocus> (*this);

    syncShown = isSyncOn();
    updateSpeedForSync();

    addAndMakeVisible (screen);

    setOpaque (true);
    setPaintingIsUnclipped (true);
    setResizable (true, false);
    getConstrainer()->setFixedAspectRatio ((double) (900.0f / 350.0f));

    const int width = processorRef.getEditorWidth();
    setSize (width, width * 350 / 900);
    setResizeLimits (450, 175, 1800, 700);

    startTimer (50);
    timerCallback();
}

LumetoEditor::~LumetoEditor()
{
   #if JUCE_LINUX
    if (processorRef.readerLink != nullptr)
        lumeto::atspi::ScreenReaderLink::in (processorRef.readerLink).detach (*this);
   #endif
    windowFocus.reset();
    setLookAndFeel (nullptr);
}

void LumetoEditor::parentHierarchyChanged()
{
    if (windowFocus != nullptr)
        windowFocus->follow();
   #if JUCE_LINUX
    // Screen readers on Linux meet the window once it is one (the framework gives
    // them nothing there).
    if (getPeer() != nullptr)
        lumeto::atspi::ScreenReaderLink::in (processorRef.readerLink).attach (*this);
   #endif
}

void LumetoEditor::takeFocusFromWindow()
{
    auto* last = lastFocused.getComponent();
    if (last != nullptr && last->isShowing())
        last->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

void LumetoEditor::showRing()
{
    if (focusFromKeyboard)
        return;
    focusFromKeyboard = true;
    repaint();
}

bool LumetoEditor::isSyncOn() const
{
    return processorRef.apvts.getRawParameterValue (lumeto::ParamIDs::sync)->load() > 0.5f;
}

void LumetoEditor::setupKnob (juce::Slider& knob, const juce::String& suffix)
{
    addAndMakeVisible (knob);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextValueSuffix (suffix);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 15);
    knob.setTextBoxIsEditable (true);
}

void LumetoEditor::setupKnobLabel (juce::Label& label, const juce::String& text, juce::Slider& knob)
{
    addAndMakeVisible (label);
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.attachToComponent (&knob, false);
}

void LumetoEditor::selectModel (int model)
{
    if (auto* parameter = processorRef.apvts.getParameter (lumeto::ParamIDs::model))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) model));
        parameter->endChangeGesture();
    }
}

// Installs the speed knob's form for the current Sync state: hertz, or the 17 note
// divisions. Only the reading changes; Speed itself is not written.
void LumetoEditor::updateSpeedForSync()
{
    using namespace lumeto;
    const bool synced = isSyncOn();
    syncShown = synced;

    if (synced)
    {
        auto identity = [] (double, double, double v) { return v; };
        speedKnob.setNormalisableRange (juce::NormalisableRange<double> (0.0, 1.0, identity, identity, snapToDivision));
        speedKnob.textFromValueFunction = divisionKnobText;
        speedKnob.valueFromTextFunction = divisionKnobValue;
        speedKnob.setTextValueSuffix ({});
        speedLabel.setColour (juce::Label::textColourId, palette::lightGold);
        speedLabel.setText ("SYNC SPEED", juce::dontSendNotification);
    }
    else
    {
        speedKnob.setNormalisableRange (juce::NormalisableRange<double> (0.0, 1.0));
        speedKnob.textFromValueFunction = hertzKnobText;
        speedKnob.valueFromTextFunction = hertzKnobValue;
        speedKnob.setTextValueSuffix (" Hz");
        speedLabel.setColour (juce::Label::textColourId, palette::lightGrey);
        speedLabel.setText ("SPEED", juce::dontSendNotification);
    }

    // Keys step one division at a time in sync, and in hertz by hundredths of the
    // knob's travel.
    speedKnob.setSteps (synced ? Knob::Steps { 1.0 / 16.0, 1.0 / 16.0, 4.0 / 16.0 } : Knob::Steps {});
    speedKnob.setSnap (synced ? std::function<double (double)> ([] (double v) { return snapToDivision (0.0, 1.0, v); }) : nullptr);

    // Put the knob back on the parameter's value: a change of form must not leave it
    // showing a division it snapped to earlier while another rate plays.
    speedKnob.setValue (processorRef.apvts.getRawParameterValue (ParamIDs::speed)->load(), juce::dontSendNotification);
    speedKnob.updateText();
}

void LumetoEditor::mouseDown (const juce::MouseEvent&)
{
    if (focusFromKeyboard)
    {
        focusFromKeyboard = false;
        repaint();
    }
}

std::vector<juce::Component*> LumetoEditor::controlsInOrder()
{
    return { &onButton, &modelButtons[0], &modelButtons[1], &modelButtons[2], &modelButtons[3],
             &speedKnob, &depthKnob, &colorKnob, &spreadKnob, &syncButton };
}

int LumetoEditor::selectedModel() const
{
    const float rawModel = processorRef.apvts.getRawParameterValue (lumeto::ParamIDs::model)->load();
    return rawModel > 0.0f ? (int) std::min (rawModel, 3.0f) : 0;
}

std::vector<ControlOrder::Stop> LumetoEditor::tabStops()
{
    const std::vector<juce::Component*> models { &modelButtons[0], &modelButtons[1], &modelButtons[2], &modelButtons[3] };
    std::vector<ControlOrder::Stop> stops;
    for (auto* control : controlsInOrder())
        if (control == models.front())
            stops.push_back ({ models, models[(size_t) selectedModel()] });
        else if (std::find (models.begin(), models.end(), control) == models.end())
            stops.push_back ({ { control }, control });
    return stops;
}

std::unique_ptr<juce::ComponentTraverser> LumetoEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<ControlOrder> (tabStops());
}

std::unique_ptr<juce::ComponentTraverser> LumetoEditor::createFocusTraverser()
{
    // A reader's order: the version beside the logo, the controls as Tab takes
    // them, then the screen.
    auto all = controlsInOrder();
    all.insert (all.begin(), &versionLabel);
    all.push_back (&screen);
    return std::make_unique<ControlOrder> (std::move (all));
}

void LumetoEditor::moveFocus (juce::Component* to)
{
    if (to == nullptr)
        return;
    lastFocused = to;
    focusFromKeyboard = true;
    to->grabKeyboardFocus();
    repaint();
}

bool LumetoEditor::keyPressed (const juce::KeyPress& key)
{
    // Tab and Shift+Tab go through the controls, the model buttons one stop (a
    // radio group); the arrows move between the model buttons, selecting as they
    // go. Every other key goes on to the host, whose shortcuts keep working while
    // the window has the focus.
    const auto modifiers = key.getModifiers();
    ControlOrder order (tabStops());
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (key.isKeyCode (juce::KeyPress::tabKey) && ! (modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown()))
    {
        moveFocus (modifiers.isShiftDown() ? order.getPreviousComponent (focused) : order.getNextComponent (focused));
        return true;
    }

    for (int k = 0; k < 4; ++k)
    {
        if (focused != &modelButtons[(size_t) k] || modifiers.isAnyModifierKeyDown())
            continue;
        const int code = key.getKeyCode();
        const int direction = code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey ? 1
                            : code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey ? -1 : 0;
        if (direction == 0)
            return false;
        const int next = (k + direction + 4) % 4;
        selectModel (next);
        moveFocus (&modelButtons[(size_t) next]);
        return true;
    }

    return false;
}

void LumetoEditor::focusOfChildComponentChanged (FocusChangeType)
{
    repaint();
}

bool LumetoEditor::isFocusRingShown() const
{
    if (! focusFromKeyboard)
        return false;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && focused != this && isParentOf (focused);
}

void LumetoEditor::paintOverChildren (juce::Graphics& g)
{
    // The ring around the control the keys have reached, in the look's gold.
    if (! isFocusRingShown())
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto area = getLocalArea (focused, focused->getLocalBounds()).toFloat();
    const float thickness = std::max (1.5f, 0.0025f * (float) getWidth());
    g.setColour (lumeto::palette::lightGold);
    g.drawRoundedRectangle (area.expanded (thickness), 2.0f * thickness, thickness);
}

void LumetoEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The body of the speed knob only: its text box and the other knobs leave Sync alone.
    if (e.eventComponent != &speedKnob)
        return;

    if (auto* sync = processorRef.apvts.getParameter (lumeto::ParamIDs::sync))
    {
        sync->beginChangeGesture();
        sync->setValueNotifyingHost (isSyncOn() ? 0.0f : 1.0f);
        sync->endChangeGesture();
        updateSpeedForSync();
    }
}

void LumetoEditor::timerCallback()
{
    const int model = selectedModel();

    if (isSyncOn() != syncShown)
        updateSpeedForSync();

    if (model == litModel)
        return;

    litModel = model;
    for (int k = 0; k < 4; ++k)
        modelButtons[(size_t) k].setToggleState (k == model, juce::dontSendNotification);
}

void LumetoEditor::resized()
{
    using namespace lumeto;
    const int width = getWidth(), height = getHeight();
    const double w = width, h = height;

    const double unit = (double) (width / 8) * 0.8;
    const int unitPixels = toInt (unit);
    const double gap = (w - 8.0 * unit) / 9.0;
    const int knobTop = toInt (0.233 * h);
    const int buttonHeight = toInt (0.037 * w);
    const int switchSize = toInt (0.37 * unit);

    processorRef.storeEditorSize (width, height);
    look.labelFontHeight = 0.013f * (float) width;

    backgroundGradient = juce::ColourGradient (juce::Colour (0xffedcc3a), 0.25f * (float) width, 0.06f * (float) height,
                                               juce::Colour (0xff705e0a), 0.85f * (float) width, 0.99f * (float) height, true);
    panelGradient = juce::ColourGradient (juce::Colour (0xffaaabac), 0.30f * (float) width, 0.15f * (float) height,
                                          juce::Colour (0xff191a1a), 0.75f * (float) width, 1.10f * (float) height, true);

    onButton.setBounds (toInt (0.92 * w), toInt (knobTop * 0.08), switchSize, switchSize);

    const int smallKnobY = knobTop + toInt (0.02 * unit);
    colorKnob.setBounds (toInt (2.6 * gap), smallKnobY, unitPixels, unitPixels);
    spreadKnob.setBounds (toInt (w - 2.6 * gap - unit), smallKnobY, unitPixels, unitPixels);
    placeCaption (colorLabel, colorKnob);
    placeCaption (spreadLabel, spreadKnob);

    panelInset = toInt (toInt (2.6 * gap) * 0.174);

    const auto captionTop = colorLabel.getPosition();
    const int panelBottom = toInt (2.0 * gap + (knobTop + unitPixels)) + unitPixels;
    panelArea = juce::Rectangle<int>::leftTopRightBottom (captionTop.x, captionTop.y, spreadKnob.getRight(), panelBottom);

    // The model buttons, a centred row just above the captions' line.
    const float buttonWidth = 1.3f * (2.0f * (float) buttonHeight);
    const float buttonGap = 0.25f * (2.0f * (float) buttonHeight);
    const float rowLeft = 0.5f * (float) width - (4.0f * buttonWidth + 3.0f * buttonGap) * 0.5f;
    const int buttonY = toInt (captionTop.y - 0.1 * unit);
    for (int k = 0; k < 4; ++k)
        modelButtons[(size_t) k].setBounds (juce::roundToInt (rowLeft + (float) k * (buttonWidth + buttonGap)), buttonY,
                                            juce::roundToInt (buttonWidth), buttonHeight);

    const int largeSize = toInt (2.0 * unit);
    depthKnob.setBounds (toInt (0.5 * gap + (toInt (2.6 * gap) + unitPixels)), toInt (0.6 * unit + captionTop.y), largeSize, largeSize);
    screenArea.setBounds (toInt (0.5 * w - unit), toInt (0.43 * unit + captionTop.y), largeSize, largeSize);
    speedKnob.setBounds (toInt (spreadKnob.getX() - 0.5 * gap - 2.0 * unit), depthKnob.getY(), largeSize, largeSize);
    placeCaption (depthLabel, depthKnob);
    placeCaption (speedLabel, speedKnob);
    syncButton.setBounds (speedLabel.getBounds());
    screen.setBounds (screenArea.getBounds());

    for (auto* knob : { &speedKnob, &depthKnob })
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, true, toInt (0.85 * unit), toInt (0.4 * unit));
    for (auto* knob : { &colorKnob, &spreadKnob })
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, true, toInt (0.7 * unit), toInt (0.2 * unit));

    for (auto* label : { &speedLabel, &depthLabel, &colorLabel, &spreadLabel })
        label->setFont (compat::boldFont (0.013f * (float) width));

    renderScreenBackground();

    versionLabel.setFont (compat::plainFont (0.012f * (float) width));
    const float logoScale = (float) onButton.getHeight() * 0.732f / (float) logoArea.getHeight();
    versionLabel.setBounds ((panelArea.getX() - 3 * panelInset) + juce::roundToInt ((float) logoArea.getWidth() * logoScale)
                                + juce::roundToInt ((float) width * 0.0035555558f),
                            onButton.getY() + juce::roundToInt ((float) width * 0.0052222223f),
                            juce::roundToInt (0.12f * (float) width), onButton.getHeight());
}

// The editor's own painting of the screen's area, at the display's scale, for the
// screen to draw behind its animation.
void LumetoEditor::renderScreenBackground()
{
    const float scale = std::max (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    const auto area = screenArea.getBounds();
    const int w = std::max (1, juce::roundToInt ((float) area.getWidth() * scale));
    const int h = std::max (1, juce::roundToInt ((float) area.getHeight() * scale));

    screenBackground = juce::Image (juce::Image::RGB, w, h, true);
    {
        juce::Graphics g (screenBackground);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin (-area.getPosition());
        paint (g);
    }

    screen.background = screenBackground;
    screen.repaint();
}

void LumetoEditor::paint (juce::Graphics& g)
{
    using namespace lumeto;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    g.setGradientFill (backgroundGradient);
    g.fillAll();

    const int inset = panelInset;
    const juce::Rectangle<int> panel (panelArea.getX() - 3 * inset, panelArea.getY() - 2 * inset,
                                      panelArea.getWidth() + 6 * inset, panelArea.getHeight() + 3 * inset);
    const auto panelF = panel.toFloat();

    g.setGradientFill (panelGradient);
    g.fillRoundedRectangle (panelF, 25.0f);

    const auto inner = juce::Rectangle<int> (panel.getX() + 3, panel.getY() + 3, panel.getWidth() - 3, panel.getHeight() - 3).toFloat();
    g.setTiledImageFill (textureImage, 0, 0, 0.5f);
    g.fillRoundedRectangle (inner, 25.0f);

    g.setColour (palette::nearBlack);
    g.drawRoundedRectangle (inner, 25.0f, 3.0f);
    g.setColour (palette::black);
    g.drawRoundedRectangle (panel.translated (1, 1).toFloat(), 25.0f, 2.0f);

    // The bezel around the screen, larger than it, so its ring shows around the glass.
    const float frameSide = (float) screenArea.getWidth() * 1.046f / 0.87f;
    const auto centre = screenArea.getBounds().toFloat().getCentre();
    g.drawImage (screenFrameImage, juce::Rectangle<float> (frameSide, frameSide).withCentre (centre),
                 juce::RectanglePlacement::stretchToFit);

    // The logo's visible part, 0.732 of the power switch's height, on the switch's centre line.
    const float switchHeight = (float) onButton.getHeight();
    const float logoScale = switchHeight * 0.732f / (float) logoArea.getHeight();
    const float logoTop = ((float) onButton.getY() + 0.5f * switchHeight) - 0.5f * 0.732f * switchHeight;
    g.drawImageTransformed (logoImage, juce::AffineTransform::translation ((float) -logoArea.getX(), (float) -logoArea.getY())
                                           .scaled (logoScale)
                                           .translated ((float) panel.getX(), logoTop));
}
