"""Writes a random track source (one to three instruments, random patches, routes, effects, mix
settings, notes and controller moves) for comparing the engine with the reference model:
  randomtrack.py SEED > t.orvex && compare.py ORVEX t.orvex
"""
import random, sys
seed=int(sys.argv[1]); R=random.Random(seed)
def fl(a,b): return '%.6g'%R.uniform(a,b)
out=['# reference: frames=2500 blocks=8820,%d'%R.randint(50,2000)]
nch=R.randint(1,3)
srcs=['Envelope1','Envelope2','Envelope3','Envelope4','Lfo1','Lfo2','Osc1','Osc2','Osc3']
tg=['Osc1Pitch','Osc2Pitch','Filter1Cutoff','Filter1Resonance','Filter2Cutoff','Filter2Resonance','Osc3Pitch','Osc1Shape','Osc2Shape','Osc3Shape','Depth0','Depth1','Depth2','Depth3','Osc1Amplitude','Osc2Amplitude','Osc3Amplitude','StringAmplitude','Lfo1Rate','Lfo2Rate']
for c in range(nch):
    out.append('patch %d'%c)
    for k in (1,2,3):
        out.append('  osc%dWaveform %d  osc%dShape %s  osc%dLevel %s  osc%dDetune %s  osc%dTranspose %d'%(k,R.randint(0 if k>1 else 1,6),k,fl(-1,1),k,fl(0,1),k,fl(-1,1),k,R.randint(-12,12)))
    out.append('  osc2Sync %d  stringLevel %s  stringCutoff %s  stringFilterMix %s  oscStringBalance %s'%(R.randint(0,1),R.choice(['0',fl(0,1)]),fl(0,1),fl(0,1),fl(-1,1)))
    out.append('  lfo1Rate %s lfo2Rate %s lfo1Waveform %d lfo2Waveform %d lfo1PerVoice %d lfo2PerVoice %d'%(fl(0,0.01),fl(0,0.01),R.randint(0,6),R.randint(0,6),R.randint(0,1),R.randint(0,1)))
    out.append('  filterMode %d filter1Output %d filter2Output %d filter1Cutoff %s filter2Cutoff %s filter1Resonance %s filter2Resonance %s filter1Mix %s filter2Mix %s filter2FollowsFilter1 %d'%(R.randint(0,3),R.randint(0,4),R.randint(0,4),fl(0,0.5),fl(0,0.5),fl(0,1),fl(0,1),fl(-1,1),fl(-1,1),R.randint(0,1)))
    out.append('  voiceDistortion %d voiceDistortionDrive %s voiceDistortionClipSpeed %s mono %d glideFactor %s'%(R.randint(0,1),fl(0,1),fl(0,1),R.randint(0,1),fl(0.9,0.999)))
    for e in (1,2,3,4):
        out.append('  envelopes %d attack %s decay %s sustain %s release %s'%(e,fl(0.0001,0.01),fl(0.0001,0.01),fl(0,1),fl(0.0005,0.01)))
    out.append('  route Envelope1 -> Amplitude 1')
    for _ in range(R.randint(0,6)):
        t=R.choice(tg); d=fl(-1,1)
        extra=' by Depth%d'%R.randint(0,3) if R.random()<0.2 else ''
        if t in('Lfo1Rate','Lfo2Rate'): d=fl(-0.3,0.3)
        if t.endswith('Pitch'): d=fl(-3,3)
        out.append('  route %s -> %s %s%s'%(R.choice(srcs),t,d,extra))
    out.append('end')
    out.append('chain %d'%c)
    nodes=R.sample(['distortion','reverb','tapeecho','compressor','decimator'],R.randint(0,2))
    labels=['n%d'%i for i in range(len(nodes))]+['src']
    out.append('  mix out <- %s  drive %s lowGain %s highGain %s midGain %s midFrequency %s midBandwidth %s pan %s sends %s'%(labels[0],fl(0.5,2),fl(-6,6),fl(-6,6),fl(-6,6),fl(0.01,0.4),fl(0.01,0.1),fl(-1,1),fl(0,0.5)))
    params={'distortion':'drive %s clipSpeed %s threshold %s feedback %s delay %s filterMix %s'%(fl(0,1),fl(0,1),fl(0.2,1),fl(0,0.8),fl(0,500),fl(0,1)),
            'reverb':'roomSize %s damping %s dryAmount %s width %s'%(fl(0,1),fl(0,1),fl(0,1),fl(0,1)),
            'tapeecho':'feedback %s dryAmount %s delayTime %s flutterDepth %s flutterRate %s'%(fl(0,1),fl(0,1),fl(0,0.005),fl(0,2),fl(0,0.1)),
            'compressor':'threshold %s amount %s rmsTime %s attackTime %s releaseTime %s'%(fl(0,1),fl(0,1),fl(0,5),fl(0,10),fl(0,100)),
            'decimator':'rate %s bits %s'%(fl(0.5,1),fl(2,16))}
    for i,nd in enumerate(nodes):
        out.append('  %s %s <- %s controllers %d %s'%(nd,labels[i],labels[i+1],40+10*c+ (0 if i==0 else 5),params[nd]))
    out.append('  channel src')
    out.append('end')
out.append('chain 16')
out.append('  mix out <- v')
out.append('  reverb v <- in dryAmount 0')
out.append('  channel in')
out.append('end')
out.append('events')
for _ in range(R.randint(3,12)):
    c=R.randrange(nch); t=R.randint(0,2300)
    r=R.random()
    if r<0.45: out.append('  %d %d on %d %d'%(t,c,R.randint(24,96),R.randint(1,255)))
    elif r<0.7: out.append('  %d %d off %d'%(t,c,R.randint(24,96)))
    else:
        cc=R.choice(list(range(36))+[40,41,42,45,46,50,51,55,56]); out.append('  %d %d cc %d %d'%(t,c,cc,R.randint(0,127)))
out.append('  0 0 on 60 200')
out.append('end')
print('\n'.join(out))
