/* A stand-in for the ALSA sequencer, preloaded into Qtractor on a machine
   without /dev/snd: Qtractor will not start its engine unless it can open the
   sequencer, though the tests use no MIDI. The handle is a client that no
   other client sees: its ports and queue exist, nothing arrives on them and
   what is sent to them goes nowhere. The structures the calls fill (client,
   port and queue information) stay libasound's own, zeroed by the caller.

       cc -shared -fPIC -o seq_standin.so seq_standin.c
       LD_PRELOAD=./seq_standin.so qtractor ...
*/
#include <alsa/asoundlib.h>

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

struct standin
{
    int pipe[2]; /* read end for poll(): never readable */
    int next_port;
};

int snd_seq_open (snd_seq_t** seq, const char* name, int streams, int mode)
{
    (void) name, (void) streams, (void) mode;
    struct standin* s = calloc (1, sizeof *s);
    if (s == NULL || pipe (s->pipe) != 0)
    {
        free (s);
        return -ENOMEM;
    }
    *seq = (snd_seq_t*) s;
    return 0;
}

int snd_seq_close (snd_seq_t* seq)
{
    struct standin* s = (struct standin*) seq;
    close (s->pipe[0]);
    close (s->pipe[1]);
    free (s);
    return 0;
}

int snd_seq_client_id (snd_seq_t* seq) { return (void) seq, 128; }
int snd_seq_set_client_name (snd_seq_t* seq, const char* name) { return (void) seq, (void) name, 0; }
int snd_seq_nonblock (snd_seq_t* seq, int nonblock) { return (void) seq, (void) nonblock, 0; }

int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events) { return (void) seq, (void) events, 1; }

int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* fds, unsigned int space, short events)
{
    if (space < 1)
        return 0;
    fds[0].fd = ((struct standin*) seq)->pipe[0];
    fds[0].events = events & POLLIN;
    fds[0].revents = 0;
    return 1;
}

int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    (void) name, (void) caps, (void) type;
    return ((struct standin*) seq)->next_port++;
}

int snd_seq_delete_simple_port (snd_seq_t* seq, int port) { return (void) seq, (void) port, 0; }
int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info) { return (void) seq, (void) port, (void) info, 0; }
int snd_seq_set_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info) { return (void) seq, (void) port, (void) info, 0; }
int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info)
{
    return (void) seq, (void) client, (void) port, (void) info, -ENOENT;
}
int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info)
{
    return (void) seq, (void) client, (void) info, -ENOENT;
}

/* No other client and no port to list. */
int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info) { return (void) seq, (void) info, -ENOENT; }
int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info) { return (void) seq, (void) info, -ENOENT; }
int snd_seq_query_port_subscribers (snd_seq_t* seq, snd_seq_query_subscribe_t* subs) { return (void) seq, (void) subs, -ENOENT; }
int snd_seq_subscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { return (void) seq, (void) sub, 0; }
int snd_seq_unsubscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { return (void) seq, (void) sub, 0; }

int snd_seq_alloc_queue (snd_seq_t* seq) { return (void) seq, 0; }
int snd_seq_alloc_named_queue (snd_seq_t* seq, const char* name) { return (void) seq, (void) name, 0; }
int snd_seq_free_queue (snd_seq_t* seq, int q) { return (void) seq, (void) q, 0; }
int snd_seq_control_queue (snd_seq_t* seq, int q, int type, int value, snd_seq_event_t* ev)
{
    return (void) seq, (void) q, (void) type, (void) value, (void) ev, 0;
}
int snd_seq_get_queue_status (snd_seq_t* seq, int q, snd_seq_queue_status_t* status) { return (void) seq, (void) q, (void) status, 0; }
int snd_seq_get_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo) { return (void) seq, (void) q, (void) tempo, 0; }
int snd_seq_set_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo) { return (void) seq, (void) q, (void) tempo, 0; }
int snd_seq_set_queue_timer (snd_seq_t* seq, int q, snd_seq_queue_timer_t* timer) { return (void) seq, (void) q, (void) timer, 0; }

/* Events sent vanish; none ever arrives. */
int snd_seq_event_output (snd_seq_t* seq, snd_seq_event_t* ev) { return (void) seq, (void) ev, 0; }
int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* ev) { return (void) seq, (void) ev, 0; }
int snd_seq_drain_output (snd_seq_t* seq) { return (void) seq, 0; }
int snd_seq_drop_output (snd_seq_t* seq) { return (void) seq, 0; }
int snd_seq_drop_input (snd_seq_t* seq) { return (void) seq, 0; }
int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** ev) { return (void) seq, *ev = NULL, -EAGAIN; }
int snd_seq_event_input_pending (snd_seq_t* seq, int fetch) { return (void) seq, (void) fetch, 0; }
int snd_seq_remove_events (snd_seq_t* seq, snd_seq_remove_events_t* rm) { return (void) seq, (void) rm, 0; }
